// Start and end tags in raw document bytes: found and taken apart the same way by the reader's
// tokenizer and by readers that recognise frequent runs of markup in its lookahead.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "xml/byte_scan.h"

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
std::optional<ScannedTag> scan_tag(std::string_view text);

}  // namespace workbook_reader::xml_detail
