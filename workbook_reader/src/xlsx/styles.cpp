// The style sheet: number formats and the date-or-not kind of each cell format.
#include "xlsx/styles.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "package/xml_part.h"

namespace workbook_reader::xlsx {
namespace {

using package::attribute_text;
using package::for_each_start;

// numFmtId (raw bytes) -> format code.
using NumberFormats = std::unordered_map<std::string, std::string>;

// A `numFmt`: every attribute must be well formed; a later id replaces an earlier one.
std::expected<void, XlsxError> read_number_format(const XmlReader& reader, const XmlEvent& start,
                                                  NumberFormats& formats) {
  std::string id, code;
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute) return std::unexpected(XlsxError(std::move(attribute->error())));
    if ((*attribute)->key == "numFmtId") {
      id.assign((*attribute)->value);
    } else if ((*attribute)->key == "formatCode") {
      auto text = attribute_text(reader, (*attribute)->value);
      if (!text) return std::unexpected(std::move(text.error()));
      code = std::move(*text);
    }
  }
  formats.insert_or_assign(std::move(id), std::move(code));
  return {};
}

// An `xf`: its first well-formed numFmtId, looked up among the custom formats first, so that a
// custom format with a built-in id replaces the built-in meaning. Malformed attributes of an
// `xf` are passed over.
CellFormat cell_format_of(const XmlEvent& start, const NumberFormats& formats) {
  auto attributes = start.attributes();
  while (auto attribute = attributes.next()) {
    if (!*attribute || (*attribute)->key != "numFmtId") continue;
    const std::string_view id = (*attribute)->value;
    const auto custom = formats.find(std::string(id));
    const bool date = custom != formats.end() ? is_custom_date_format(custom->second)
                                              : is_builtin_date_format_id(id);
    return date ? CellFormat::Date : CellFormat::Other;
  }
  return CellFormat::Other;
}

}  // namespace

std::expected<std::vector<CellFormat>, XlsxError> read_styles(XmlReader& reader) {
  NumberFormats formats;
  std::vector<CellFormat> kinds;
  auto read_formats = [&](const XmlEvent& e) -> std::expected<void, XlsxError> {
    if (local_name(e.name) != "numFmt") return {};
    return read_number_format(reader, e, formats);
  };
  auto read_cell_formats = [&](const XmlEvent& e) -> std::expected<void, XlsxError> {
    if (local_name(e.name) == "xf") kinds.push_back(cell_format_of(e, formats));
    return {};
  };
  auto read_block = [&](const XmlEvent& e) -> std::expected<void, XlsxError> {
    const std::string_view local = local_name(e.name);
    if (local == "numFmts") return for_each_start(reader, "numFmts", read_formats);
    if (local == "cellXfs") return for_each_start(reader, "cellXfs", read_cell_formats);
    return {};
  };
  if (auto read = for_each_start(reader, "styleSheet", read_block); !read)
    return std::unexpected(std::move(read.error()));
  return kinds;
}

bool is_custom_date_format(std::string_view code) {
  constexpr std::string_view date_characters = "mdyMDYhsHS-/.: \\";
  return std::all_of(code.begin(), code.end(),
                     [&](char c) { return date_characters.find(c) != std::string_view::npos; });
}

bool is_builtin_date_format_id(std::string_view id) {
  constexpr std::array<std::string_view, 12> date_ids = {"14", "15", "16", "17", "18", "19",
                                                         "20", "21", "22", "45", "46", "47"};
  return std::find(date_ids.begin(), date_ids.end(), id) != date_ids.end();
}

}  // namespace workbook_reader::xlsx
