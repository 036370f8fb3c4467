// Reads the input as an XML document (in chunks of a size taken from its first byte, trimming
// text or not), walking every attribute and unescaping every value and text.
#include <cstddef>
#include <cstdint>

#include "workbook_reader/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workbook_reader;
  SpanStream input(std::as_bytes(std::span(data, size)), size ? 1 + data[0] % 64 : 1);
  XmlReader reader(input, XmlOptions{.trim_text = size % 2 == 1});
  for (auto event = reader.next(); event && event->kind != XmlEventKind::Eof;
       event = reader.next()) {
    (void)reader.unescape(event->body);
    for (auto attributes = event->attributes(); auto attribute = attributes.next();)
      if (*attribute) (void)reader.unescape((*attribute)->value);
  }
  return 0;
}
