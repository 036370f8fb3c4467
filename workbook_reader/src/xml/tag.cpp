#include "xml/tag.h"

#include "xml/byte_scan.h"
#include "xml/char_class.h"

namespace workbook_reader::xml_detail {
namespace {

std::string_view until_space(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !is_space(text[n])) ++n;
  return text.substr(0, n);
}

}  // namespace

std::size_t find_tag_end(std::string_view text, std::size_t from) {
  for (std::size_t at = from;;) {
    at = find_first<false, '>', '"', '\''>(text, at);
    if (at == kNotFound || text[at] == '>') return at;
    const std::size_t closing_quote =
        text[at] == '"' ? find_first<false, '"'>(text, at + 1) : find_first<false, '\''>(text, at + 1);
    if (closing_quote == kNotFound) return kNotFound;
    at = closing_quote + 1;
  }
}

Tag parse_tag(std::string_view token) {
  if (token[1] == '/') return Tag{true, false, until_space(token.substr(2, token.size() - 3)), {}};
  std::string_view inner = token.substr(1, token.size() - 2);
  const bool empty_element = !inner.empty() && inner.back() == '/';
  if (empty_element) inner.remove_suffix(1);
  const std::string_view name = until_space(inner);
  return Tag{false, empty_element, name, inner.substr(name.size())};
}

std::optional<ScannedTag> scan_tag(std::string_view text) {
  // Most tags of workbook parts are a bare name closed by '>' or "/>": those are taken apart
  // in one pass over the name; any other tag goes the general way.
  const bool is_end = text.size() > 1 && text[1] == '/';
  const std::size_t name_start = is_end ? 2 : 1;
  std::size_t at = name_start;
  while (at < text.size() && !kNameStop[static_cast<unsigned char>(text[at])]) ++at;
  const std::string_view name = text.substr(name_start, at - name_start);
  if (at < text.size() && text[at] == '>') return ScannedTag{Tag{is_end, false, name, {}}, at + 1};
  if (!is_end && at + 1 < text.size() && text[at] == '/' && text[at + 1] == '>')
    return ScannedTag{Tag{false, true, name, {}}, at + 2};
  if (at < text.size() && is_space(text[at])) {
    // A name and then attributes: the name is known, the rest is scanned once.
    const std::size_t close = find_tag_end(text, at);
    if (close == kNotFound) return std::nullopt;
    const bool is_empty = !is_end && text[close - 1] == '/';
    const std::string_view attributes =
        is_end ? std::string_view() : text.substr(at, close - (is_empty ? 1 : 0) - at);
    return ScannedTag{Tag{is_end, is_empty, name, attributes}, close + 1};
  }
  const std::size_t close = find_tag_end(text);
  if (close == kNotFound) return std::nullopt;
  return ScannedTag{parse_tag(text.substr(0, close + 1)), close + 1};
}

}  // namespace workbook_reader::xml_detail
