// String items of the shared-string table: plain text, rich-text runs and phonetic runs.
#include "workbook_reader/xlsx.h"

namespace workbook_reader {
namespace {

XlsxError xml_error(XmlError error) { return XlsxError(std::move(error)); }

}  // namespace

// The checks run in a fixed order: a start tag is tested for "r", then "rPh", then "t"; an end
// tag against the item's name before "rPh".
std::expected<bool, XlsxError> read_string_into(XmlReader& reader, std::string_view item_name,
                                                std::string& out) {
  const std::string item(item_name);
  bool rich = false;      // runs met: the item's text is every run's `t` together
  bool phonetic = false;  // inside a phonetic run, whose `t` is a reading aid, not content
  for (;;) {
    auto event = reader.next();
    if (!event) return std::unexpected(xml_error(std::move(event.error())));
    switch (event->kind) {
      case XmlEventKind::Start: {
        const std::string_view local = local_name(event->name);
        if (local == "r") {
          rich = true;
        } else if (local == "rPh") {
          phonetic = true;
        } else if (local == "t" && !phonetic) {
          if (auto text = reader.read_text_into(event->name, out); !text)
            return std::unexpected(xml_error(std::move(text.error())));
          if (rich) break;
          // A plain item is its first `t`; the rest of the item is not read.
          if (auto skipped = reader.skip_to_end(item); !skipped)
            return std::unexpected(xml_error(std::move(skipped.error())));
          return true;
        }
        break;
      }
      case XmlEventKind::End:
        if (event->name == item) return rich;
        if (local_name(event->name) == "rPh") phonetic = false;
        break;
      case XmlEventKind::Eof:
        return std::unexpected(XlsxError::XmlEof{""});
      case XmlEventKind::Text:
      case XmlEventKind::CData:
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction:
      case XmlEventKind::DocType:
        break;
    }
  }
}

std::expected<std::optional<std::string>, XlsxError> read_string(XmlReader& reader,
                                                                 std::string_view item_name) {
  std::string text;
  auto has_text = read_string_into(reader, item_name, text);
  if (!has_text) return std::unexpected(std::move(has_text.error()));
  if (!*has_text) return std::nullopt;
  return text;
}

}  // namespace workbook_reader
