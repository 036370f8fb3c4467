// Reading the style sheet of an Xlsx: whether each cell format shows dates.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "workbook_reader/xlsx.h"
#include "workbook_reader/xml.h"

namespace workbook_reader::xlsx {

// Reads a style sheet ("xl/styles.xml") to its `styleSheet` end tag: one CellFormat per `xf`
// of `cellXfs`. Fails with Xml, or XmlEof ("styleSheet", "numFmts", "cellXfs").
std::expected<std::vector<CellFormat>, XlsxError> read_styles(XmlReader& reader);

// True when every byte of the format code is one of "mdyMDYhsHS-/.: \" (also for "").
bool is_custom_date_format(std::string_view code);
// True for the built-in date format ids "14" to "22" and "45" to "47", compared as bytes.
bool is_builtin_date_format_id(std::string_view id);

}  // namespace workbook_reader::xlsx
