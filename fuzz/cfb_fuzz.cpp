#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook_reader/cfb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  workbook_reader::MemorySource source(std::vector<std::byte>(bytes, bytes + size));
  auto cfb = workbook_reader::Cfb::open(source);
  for (const auto& entry : cfb ? cfb->directories() : std::vector<workbook_reader::Directory>{})
    (void)cfb->get_stream(std::string(entry.name), source);
  return 0;
}
