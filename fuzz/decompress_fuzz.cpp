/*
 * Runs the raw input through the stream decompressor and, on failure, through the formatting of
 * its error too.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfb/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  auto out = workbook_reader::cfb::decompress_stream(std::span(bytes, size));
  if (!out) (void)out.error().display();
  return 0;
}
