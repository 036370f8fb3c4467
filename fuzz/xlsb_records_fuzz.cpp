// Reads the input as a binary workbook part, record by record in chunks of a size taken from
// the first byte, decoding a wide string at the start of every body.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xlsb/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto bytes = std::as_bytes(std::span(data, size));
  workbook_reader::SpanStream stream(bytes.subspan(1), std::to_integer<std::size_t>(bytes[0]));
  workbook_reader::xlsb::RecordIter records(stream);
  std::vector<std::byte> buffer(16);
  for (;;) {
    auto record = records.next(buffer);
    if (!record || record->kind == workbook_reader::xlsb::Record::Kind::End) return 0;
    (void)workbook_reader::xlsb::wide_str(record->body);
  }
}
