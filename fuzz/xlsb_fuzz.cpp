// Opens the input as a binary workbook package.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook_reader/xlsb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  auto source = std::make_unique<workbook_reader::MemorySource>(std::vector(bytes, bytes + size));
  (void)workbook_reader::Xlsb::open(std::move(source));
  // An input that fails to open is an ordinary outcome, so its error is dropped and the run still
  // counts as finished.
  return 0;
}
