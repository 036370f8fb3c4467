/*
 * Percent-decodes the raw input, whose explicit length lets NUL bytes take part.
 */
#include <cstddef>
#include <cstdint>

#include "workbook_reader/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  workbook_reader::percent_decode_utf8({reinterpret_cast<const char*>(data), size});
  return 0;
}
