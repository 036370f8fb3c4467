// Reading the shared-string part of an Xlsx and its string items.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "memory/string_table.h"
#include "workbook_reader/xlsx.h"
#include "workbook_reader/xml.h"

namespace workbook_reader::xlsx {

// The names of a string item (`si` in the shared-string table): its text `t`, rich-text runs
// `r`, and phonetic runs `rPh`, whose text is a reading aid, not content.
inline constexpr XmlTextItemNames kStringItem = {"si", "t", "r", "rPh"};

// Reads a shared-string part ("xl/sharedStrings.xml") to its `sst` end tag, appending the text
// of every item that yields one to `strings`. Fails with Xml, or XmlEof ("sst" or the empty
// name inside an item).
std::expected<void, XlsxError> read_shared_strings(XmlReader& reader, StringTable& strings);

// Reads one string item whose start tag, named `item_name` (prefix included), the reader has
// just returned, and appends its text to `out`: the text of its first plain `t`, or the
// concatenated `t` of its rich-text runs; phonetic runs are left out. Returns whether the item
// yields a text (false: nothing appended). The reader then stands after the item's end tag.
// Fails with Xml, or XmlEof with the empty name when the document ends inside.
std::expected<bool, XlsxError> read_string_into(XmlReader& reader, std::string_view item_name,
                                                std::string& out);
// The same, returning the text, or nothing when the item holds none.
std::expected<std::optional<std::string>, XlsxError> read_string(XmlReader& reader,
                                                                 std::string_view item_name);

}  // namespace workbook_reader::xlsx
