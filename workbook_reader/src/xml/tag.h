// Start and end tags in raw document bytes: found and taken apart the same way by the reader's
// tokenizer wherever it reads them, event by event or item by item.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "xml/byte_scan.h"
#include "xml/char_class.h"

namespace workbook_reader::xml_detail {

// Offset of the '>' that ends the tag starting at text[0] == '<', searched from `from` (which
// must not be inside a quoted value), or kNotFound when the text ends first. A '>' inside a
// quoted attribute value does not end the tag.
std::size_t find_tag_end(std::string_view text, std::size_t from = 1);

// A complete start or end tag, "<...>", taken apart. End-tag names are read up to the first
// space and not checked; an empty-element tag ("<a/>") is a start tag with `is_empty` set.
struct Tag {
  bool is_end = false;
  bool is_empty = false;
  std::string_view name;        // the whole name, prefix included
  std::string_view attributes;  // start tags: the raw text after the name
};
Tag parse_tag(std::string_view token);

// The start or end tag at text[0] == '<' (not "<!" or "<?"), taken apart as parse_tag does,
// and its size; nothing when the text ends before the tag does.
struct ScannedTag {
  Tag tag;
  std::size_t size;
};

// Inline: the tokenizer calls it for every tag, in its event loop and its item reader alike.
inline std::optional<ScannedTag> scan_tag(std::string_view text) {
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
