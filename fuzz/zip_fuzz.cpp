// Opens the input as a ZIP archive and reads every entry to its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook_reader/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  auto source = std::make_unique<workbook_reader::MemorySource>(std::vector(bytes, bytes + size));
  auto archive = workbook_reader::ZipArchive::open(std::move(source));
  for (std::size_t i = 0; archive && i < archive->entry_count(); ++i)
    if (auto entry = archive->by_index(i))
      for (auto chunk = entry->next(); chunk && chunk->bytes.size(); chunk = entry->next()) {
      }
  return 0;
}
