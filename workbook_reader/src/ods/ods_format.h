// The names an OpenDocument spreadsheet package uses: its entries, the document type, and the
// elements and attributes of "content.xml" that the reader takes, each compared as a whole name,
// prefix included, exactly as the producers write them.
#pragma once

#include <string_view>

namespace workbook_reader::ods {

constexpr std::string_view kMimetypePart = "mimetype";
constexpr std::string_view kContentPart = "content.xml";

// What "mimetype" must begin with. The template type (this text followed by "-template")
// begins with it too, and is accepted.
constexpr std::string_view kSpreadsheetMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// Elements.
constexpr std::string_view kTable = "table:table";
constexpr std::string_view kTableRow = "table:table-row";
constexpr std::string_view kTableCell = "table:table-cell";
constexpr std::string_view kCoveredTableCell = "table:covered-table-cell";
constexpr std::string_view kNamedExpressions = "table:named-expressions";
constexpr std::string_view kNamedRange = "table:named-range";
constexpr std::string_view kNamedExpression = "table:named-expression";
constexpr std::string_view kParagraph = "text:p";
constexpr std::string_view kSpace = "text:s";

// The usual content of a text cell, around its one paragraph's text.
constexpr std::string_view kParagraphOpen = "<text:p>";
constexpr std::string_view kParagraphAndCellClose = "</text:p></table:table-cell>";

// Attributes.
constexpr std::string_view kName = "table:name";
constexpr std::string_view kColumnsRepeated = "table:number-columns-repeated";
constexpr std::string_view kRowsRepeated = "table:number-rows-repeated";
constexpr std::string_view kFormula = "table:formula";
constexpr std::string_view kExpression = "table:expression";
constexpr std::string_view kCellRangeAddress = "table:cell-range-address";
constexpr std::string_view kValue = "office:value";
constexpr std::string_view kStringValue = "office:string-value";
constexpr std::string_view kDateValue = "office:date-value";
constexpr std::string_view kTimeValue = "office:time-value";
constexpr std::string_view kBooleanValue = "office:boolean-value";
constexpr std::string_view kValueType = "office:value-type";

}  // namespace workbook_reader::ods
