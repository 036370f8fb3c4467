// The shared-string part: its string items are rich-text items of the XML reader, read one
// after the other straight into the table.
#include "xlsx/shared_strings.h"

namespace workbook_reader::xlsx {
namespace {

// The shared-string table as the reader's receiver of item texts.
class TableSink final : public XmlTextSink {
 public:
  explicit TableSink(StringTable& strings) : strings_(strings) {}
  void add(std::string_view text) override { strings_.push(text); }

 private:
  StringTable& strings_;
};

}  // namespace

std::expected<void, XlsxError> read_shared_strings(XmlReader& reader, StringTable& strings) {
  TableSink sink(strings);
  for (;;) {
    auto stop = reader.read_text_items(kStringItem, sink);
    if (!stop) return std::unexpected(XlsxError(std::move(stop.error())));
    // "When the document ends inside a string item the name is empty", wherever in the item
    // it ends, even while the rest of an item or a text element is passed over.
    if (stop->inside_item) return std::unexpected(XlsxError::XmlEof{""});
    // Between the items: the table's end tag ends the part; anything else is passed over.
    if (stop->event.kind == XmlEventKind::End && local_name(stop->event.name) == "sst") return {};
    if (stop->event.kind == XmlEventKind::Eof) return std::unexpected(XlsxError::XmlEof{"sst"});
  }
}

std::expected<bool, XlsxError> read_string_into(XmlReader& reader, std::string_view item_name,
                                                std::string& out) {
  auto end = reader.read_text_item(item_name, kStringItem, out);
  if (!end) return std::unexpected(XlsxError(std::move(end.error())));
  switch (*end) {
    case XmlTextItemEnd::Text: return true;
    case XmlTextItemEnd::NoText: return false;
    case XmlTextItemEnd::Eof: return std::unexpected(XlsxError::XmlEof{""});
  }
  return false;
}

std::expected<std::optional<std::string>, XlsxError> read_string(XmlReader& reader,
                                                                 std::string_view item_name) {
  std::string text;
  auto yields = read_string_into(reader, item_name, text);
  if (!yields) return std::unexpected(std::move(yields.error()));
  if (!*yields) return std::nullopt;
  return text;
}

}  // namespace workbook_reader::xlsx
