// Replaying a fuzz target's seed corpus in the unit tests, so every build runs each seed (and
// every crash kept as a regression input) through the target's own entry code.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace workbook_reader::test_support {

using FuzzTarget = int (*)(const std::uint8_t* data, std::size_t size);

// Runs every file of fuzz/corpus/<name> through `target`; the corpus must not be empty.
inline void replay_corpus(const std::string& name, FuzzTarget target) {
  std::size_t files = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(std::filesystem::path(QUORVINE_FUZZ_CORPUS) / name)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0)
        << file.path();
    ++files;
  }
  EXPECT_GT(files, 0u) << name;
}

// Writes one seed input to fuzz/corpus/<target>/<name> (for the tests that regenerate seeds).
inline void write_seed(const char* target, const char* name, std::span<const std::byte> bytes) {
  const std::filesystem::path folder = std::filesystem::path(QUORVINE_FUZZ_CORPUS) / target;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace workbook_reader::test_support
