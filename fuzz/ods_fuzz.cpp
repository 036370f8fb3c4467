// Opens the input as an OpenDocument spreadsheet and builds the blocks of every table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook_reader/ods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  auto source = std::make_unique<workbook_reader::MemorySource>(std::vector(bytes, bytes + size));
  auto ods = workbook_reader::Ods::open(std::move(source));
  if (!ods) return 0;
  for (const auto& name : ods->metadata().sheets) {
    (void)ods->worksheet_range(name);
    (void)ods->worksheet_formula(name);
  }
  return 0;
}
