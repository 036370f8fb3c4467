// A small mutation fuzzer for the targets in this folder, for toolchains without libFuzzer
// support for our code (clang 14 cannot compile libstdc++ 12's std::expected). It links with a
// target's LLVMFuzzerTestOneInput, so the same targets also build with -fsanitize=fuzzer.
//
//   <target> [--seconds N] [--seed S] FILE_OR_DIR...
//
// Replays every input file, then mutates random inputs (bit flips, byte changes, cuts, copies
// of chunks, 16/32-bit boundary values) until the time is up. Build it with
// -fsanitize=address,undefined: before each run the input is kept in memory, and a crash report
// ends with the input written to "crash-input" in the current folder.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

std::vector<std::uint8_t> current;

void save_current() {
  std::ofstream("crash-input", std::ios::binary)
      .write(reinterpret_cast<const char*>(current.data()),
             static_cast<std::streamsize>(current.size()));
  std::fprintf(stderr, "input written to crash-input (%zu bytes)\n", current.size());
}

void run(const std::vector<std::uint8_t>& input) {
  current = input;
  LLVMFuzzerTestOneInput(current.data(), current.size());
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void mutate(std::vector<std::uint8_t>& v, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
  const int rounds = 1 + int(rng() % 8);
  for (int r = 0; r < rounds; ++r) {
    switch (rng() % 7) {
      case 0:
        if (!v.empty()) v[pick(v.size())] ^= std::uint8_t(1u << (rng() % 8));
        break;
      case 1:
        if (!v.empty()) v[pick(v.size())] = std::uint8_t(rng());
        break;
      case 2:
        if (!v.empty()) v.resize(pick(v.size()));
        break;
      case 3: v.insert(v.begin() + std::ptrdiff_t(pick(v.size() + 1)), std::uint8_t(rng())); break;
      case 4: {
        if (v.empty()) break;
        const std::size_t from = pick(v.size()),
                          len = 1 + pick(std::min<std::size_t>(64, v.size() - from));
        std::vector<std::uint8_t> chunk(v.begin() + std::ptrdiff_t(from),
                                        v.begin() + std::ptrdiff_t(from + len));
        v.insert(v.begin() + std::ptrdiff_t(pick(v.size() + 1)), chunk.begin(), chunk.end());
        break;
      }
      case 5:
        if (v.size() >= 2) {
          const std::uint16_t values[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE};
          const std::size_t at = pick(v.size() - 1);
          const std::uint16_t x = values[rng() % 6];
          v[at] = std::uint8_t(x), v[at + 1] = std::uint8_t(x >> 8);
        }
        break;
      default:
        if (v.size() >= 4) {
          const std::uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
          const std::size_t at = pick(v.size() - 3);
          const std::uint32_t x = values[rng() % 6];
          for (int i = 0; i < 4; ++i) v[at + std::size_t(i)] = std::uint8_t(x >> (8 * i));
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
    } else {
      corpus.push_back(read_file(arg));
    }
  }
  __sanitizer_set_death_callback(save_current);
  for (const auto& input : corpus) run(input);
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937_64 rng(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    auto input = corpus[rng() % corpus.size()];
    mutate(input, rng);
    run(input);
    if (++runs % 64 == 0 && corpus.size() < 4096) corpus.push_back(std::move(current));
  }
  std::fprintf(stderr, "seed %llu: %zu replayed, %llu mutated runs, no crash\n",
               static_cast<unsigned long long>(seed), corpus.size(),
               static_cast<unsigned long long>(runs));
  return 0;
}
