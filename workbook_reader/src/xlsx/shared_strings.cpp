// String items of the shared-string table: plain text, rich-text runs and phonetic runs.
#include <cstring>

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

namespace {

// One plain item at the start of `text`: its length and its raw text.
struct PlainItem {
  std::size_t size;
  std::string_view raw_text;
};

// The plain item `<si><t>text</t></si>` (or with `<t xml:space="preserve">`) that `text` starts
// with, or nothing when it starts with anything else or the item is not whole in it.
std::optional<PlainItem> plain_item(std::string_view text) {
  constexpr std::string_view open = "<si><t", close = "</t></si>";
  constexpr std::string_view bare = ">", preserve = " xml:space=\"preserve\">";
  if (!text.starts_with(open)) return std::nullopt;
  std::string_view rest = text.substr(open.size());
  if (rest.starts_with(bare)) rest.remove_prefix(bare.size());
  else if (rest.starts_with(preserve)) rest.remove_prefix(preserve.size());
  else return std::nullopt;
  const std::size_t lt = rest.find('<');
  if (lt == std::string_view::npos || !rest.substr(lt).starts_with(close)) return std::nullopt;
  return PlainItem{text.size() - rest.size() + lt + close.size(), rest.substr(0, lt)};
}

bool is_xml_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// True when `text` is ASCII without '&': its bytes are then its text in every encoding the
// reader decodes, with nothing to resolve. Eight bytes are tested at a time.
bool is_literal_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kAmpersands = kOnes * '&';
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t amp = word ^ kAmpersands;  // a zero byte where the text has '&'
    if ((word | ((amp - kOnes) & ~amp)) & kHigh) return false;
  }
  for (; i < text.size(); ++i)
    if (text[i] == '&' || static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

}  // namespace

std::expected<void, XlsxError> read_plain_items(XmlReader& reader, SharedStrings& strings) {
  constexpr std::size_t kWant = 4096;  // enough for most items; a longer one goes by events
  for (;;) {
    auto window = reader.lookahead(kWant);
    if (!window) return std::unexpected(xml_error(std::move(window.error())));
    std::string_view text = *window;
    std::size_t used = 0;
    for (;;) {
      std::size_t space = used;
      while (space < text.size() && is_xml_space(text[space])) ++space;
      const auto item = plain_item(text.substr(space));
      if (!item) break;
      if (is_literal_ascii(item->raw_text)) {
        strings.push(item->raw_text);
      } else {
        strings.discard();
        if (auto unescaped = reader.unescape_into(item->raw_text, strings.buffer()); !unescaped)
          return std::unexpected(xml_error(std::move(unescaped.error())));
        strings.commit();
      }
      used = space + item->size;
    }
    reader.advance(used);
    if (used == 0) return {};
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
