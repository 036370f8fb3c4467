// Opens the input as a ZIP archive twice, held in memory and read piece by piece, and stops
// the run when the two disagree on any outcome or byte.
#include <cstdlib>
#include <string>

#include "workbook_reader/zip.h"

namespace {
using namespace workbook_reader;

// Bytes that the archive can only reach through `read_at`, as those of a large file.
struct Streamed final : ByteSource {
  explicit Streamed(std::vector<std::byte> bytes) : inner(std::move(bytes)) {}
  std::uint64_t size() const override { return inner.size(); }
  std::expected<std::size_t, IoError> read_at(std::uint64_t at, std::span<std::byte> out) override {
    return inner.read_at(at, out);
  }
  MemorySource inner;
};

// Every entry's bytes, or the first error, of the archive in `source`.
std::string outcome(std::unique_ptr<ByteSource> source) {
  auto archive = ZipArchive::open(std::move(source));
  if (!archive) return archive.error().debug();
  std::string seen;
  for (std::size_t i = 0; i < archive->entry_count(); ++i, seen += '|') {
    auto entry = archive->by_index(i);
    if (!entry) {
      seen += entry.error().debug();
      continue;
    }
    auto chunk = entry->next();
    for (; chunk && !chunk->bytes.empty(); chunk = entry->next())
      seen.append(reinterpret_cast<const char*>(chunk->bytes.data()), chunk->bytes.size());
    if (!chunk) seen += chunk.error().display();
  }
  return seen;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  const std::vector<std::byte> copy(bytes, bytes + size);
  if (outcome(std::make_unique<MemorySource>(copy)) != outcome(std::make_unique<Streamed>(copy)))
    std::abort();
  return 0;
}
