// Reads the input as XML (in chunks of a size taken from its first byte, trimming text or not)
// through the reader's rich-text items, with the names of shared-string items: runs of items
// with read_text_items, and after each event it stops at, the next item from its start event
// with read_text_item.
#include <cstddef>
#include <cstdint>
#include <string>

#include "workbook_reader/xml.h"

namespace {

struct Texts final : workbook_reader::XmlTextSink {
  void add(std::string_view text) override { all.append(text); }
  std::string all;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace workbook_reader;
  constexpr XmlTextItemNames names = {"si", "t", "r", "rPh"};
  SpanStream input(std::as_bytes(std::span(data, size)), size ? 1 + data[0] % 64 : 1);
  XmlReader reader(input, XmlOptions{.trim_text = size % 2 == 1});
  Texts texts;
  for (;;) {
    auto stop = reader.read_text_items(names, texts);
    if (!stop || stop->inside_item || stop->event.kind == XmlEventKind::Eof) break;
    auto event = reader.next();
    if (!event || event->kind == XmlEventKind::Eof) break;
    if (event->kind == XmlEventKind::Start && local_name(event->name) == names.item)
      if (!reader.read_text_item(event->name, names, texts.all)) break;
  }
  return 0;
}
