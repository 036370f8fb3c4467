/*
 * Opens the input as a compound file held in memory and looks up a stream by each directory
 * entry's name; a failed open leaves no entries to read.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cfb/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  workbook_reader::MemorySource source(std::vector<std::byte>(bytes, bytes + size));
  auto cfb = workbook_reader::cfb::Container::open(source);
  for (const auto& entry :
       cfb ? cfb->entries() : std::vector<workbook_reader::cfb::DirectoryEntry>{})
    (void)cfb->get_stream(std::string(entry.name), source);
  return 0;
}
