/*
 * Checks the reader of OpenDocument spreadsheets from the zip package down to single numbers.
 * Helpers build XML text for cells, rows and tables, wrap it in a content.xml, pack it with a
 * mimetype part and open it from memory. The results are then compared as short strings, either
 * the values of a range row by row or the error's display text. Opening parses the whole content,
 * so faulty XML and numbers fail there, while a block that is too large fails only when its range
 * is requested. Other tests compare number parsing with the standard library, open files through
 * the common reader front and replay a fuzz corpus.
 */
#include "workbook_reader/ods.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "package/numbers.h"
#include "unit/fuzz_corpus.h"
#include "unit/zip_writer.h"
#include "workbook_reader/sheets.h"

// The fuzz target's entry code, replayed over its corpus below.
#define LLVMFuzzerTestOneInput OdsFuzzOneInput
#include "../fuzz/ods_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::ZipWriter;

const std::string kMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// "content.xml" with `body` inside the spreadsheet element, indented as producers write it.
std::string content(const std::string& body) {
  // The line breaks and blanks around the body reach the reader as text between elements, which it
  // has to pass over.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">\n"
         " <office:body>\n  <office:spreadsheet>\n" +
         body + "\n  </office:spreadsheet>\n </office:body>\n</office:document-content>\n";
}

// A table of `rows`, each the text of a row's cells.
std::string table(const std::string& name, const std::vector<std::string>& rows) {
  // The name is pasted in as raw XML, so a caller escapes it itself, as in "A &amp; B", or leaves
  // it faulty on purpose. The column element stands for content that is not a row and must be
  // skipped.
  std::string xml = "<table:table table:name=\"" + name + "\">\n <table:table-column/>\n";
  for (const std::string& row : rows)
    xml += " <table:table-row>\n  " + row + "\n </table:table-row>\n";
  return xml + "</table:table>\n";
}

// Attributes are raw XML too, which lets tests repeat one, leave out its value or use an unknown
// entity. Without inner content the cell is an empty-element tag, a form the reader handles apart
// from a start and end tag.
std::string cell(const std::string& attributes, const std::string& inside = "") {
  return "<table:table-cell " + attributes +
         (inside.empty() ? "/>" : ">" + inside + "</table:table-cell>");
}

// The number stands in the attribute and in the paragraph, as in real documents. The value is
// taken from the attribute; the paragraph must not add a second one. `more` adds attributes such
// as a formula or a repeat count.
std::string float_cell(double value, const std::string& more = "") {
  return cell("office:value-type=\"float\" office:value=\"" + format_float(value) + "\" " + more,
              "<text:p>" + format_float(value) + "</text:p>");
}

// The mimetype goes first and uncompressed, as the OpenDocument format asks. The styles part is an
// extra one that opening has to tolerate.
ZipWriter package(const std::string& content_xml, const std::string& mimetype = kMimetype) {
  ZipWriter writer;
  writer.stored("mimetype", mimetype);
  writer.deflated("content.xml", content_xml);
  writer.deflated("styles.xml", "<office:document-styles/>");
  return writer;
}

std::expected<Ods, OdsError> open_body(const std::string& body) {
  return Ods::open(package(content(body)).source());
}

// The open's error text, or "opened".
std::string open_result(const ZipWriter& writer) {
  // Tests use this one string for both outcomes, so a case that opens by mistake shows up as
  // "opened" in place of the expected message.
  auto ods = Ods::open(writer.source());
  return ods ? "opened" : ods.error().display();
}

// Every value of a block, row by row: "[v|v]" per row, each value's display form, or the error.
std::string rows_of(const std::expected<Range<DataType>, OdsError>& range) {
  // A value that is Empty and an empty string both display as nothing. The brackets still tell one
  // cell from none: "[]" is a row with one blank value, while an empty result means the range has
  // no cells.
  if (!range) return "error: " + range.error().display();
  std::string out;
  for (std::size_t r = 0; r < range->height(); ++r) {
    out += "[";
    // Values lie row after row in one list, so column c of row r is at r * width + c. With a width
    // of 4, row 2 starts at index 8.
    for (std::size_t c = 0; c < range->width(); ++c)
      out += (c ? "|" : "") + range->inner()[r * range->width() + c].display();
    out += "]";
  }
  return out;
}

TEST(Ods, MimetypeAndParts) {
  // Only as many bytes as kMimetype has, 46, are compared. A longer type with the same start
  // therefore passes, as the template does. The 39 bytes of the text type end before the read is
  // complete and give an I/O error, not a type error. The checksum still covers the whole part, so
  // damage behind the compared bytes is found as well.
  struct Case {
    const char* name;
    ZipWriter writer;
    std::string message;
  } cases[] = {
      {"spreadsheet", package(content("")), "opened"},
      {"spreadsheet template", package(content(""), kMimetype + "-template"), "opened"},
      {"text document, shorter than the type",
       package(content(""), "application/vnd.oasis.opendocument.text"),
       "I/O error: failed to fill whole buffer"},
      {"text template, as long as the type",
       package(content(""), "application/vnd.oasis.opendocument.text-template"),
       "Invalid MIME type: [97, 112, 112, 108, 105, 99, 97, 116, 105, 111, 110, 47, 118, 110, 100, "
       "46, 111, 97, 115, 105, 115, 46, 111, 112, 101, 110, 100, 111, 99, 117, 109, 101, 110, 116, "
       "46, 116, 101, 120, 116, 45, 116, 101, 109, 112, 108, 97]"},
      {"no mimetype", ZipWriter().deflated("content.xml", content("")),
       "'mimetype' file not found in archive"},
      {"no content", ZipWriter().stored("mimetype", kMimetype),
       "'content.xml' file not found in archive"},
      {"mimetype damaged after the type",
       ZipWriter()
           .add({.name = "mimetype", .data = kMimetype + "xx", .deflate = false, .crc32 = 7})
           .deflated("content.xml", content("")),
       "Package error: part 'mimetype' is damaged: CRC-32 mismatch"},
      {"encrypted content",
       ZipWriter()
           .stored("mimetype", kMimetype)
           .add({.name = "content.xml", .data = "<a/>", .flags = 1}),
       "Zip error: unsupported Zip archive"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_result(c.writer), c.message) << c.name;
  // Plain text fails as a zip archive before any part is looked for.
  auto text_file = Ods::open(MemorySource::from_text("a,b\n1,2\n"));
  ASSERT_FALSE(text_file);
  EXPECT_EQ(text_file.error().display(), "Zip error: invalid Zip archive");
}

// The value and the formula of one cell, alone in its table: "value {formula}", or the error.
std::string single_cell(const std::string& cell_xml) {
  // The table has one row but may hold several cells, since the argument can be a run of them. The
  // formula shown is the first one in the formula range.
  auto ods = open_body(table("T", {cell_xml}));
  if (!ods) return "error: " + ods.error().display();
  const auto values = ods->worksheet_range("T");
  const auto formulas = ods->worksheet_formula("T");
  std::string out = rows_of(values);
  // A cell without a formula leaves the formula range empty, so nothing is appended and front() is
  // not called on an empty list.
  if (formulas && !formulas->is_empty()) out += " {" + formulas->inner().front() + "}";
  return out;
}

TEST(Ods, CellValuesAndFormulas) {
  // An expected text of "" means that the cell holds nothing and the range is empty, as for a
  // float type without a value or an empty formula. "[]" means a cell that holds an empty string.
  // Booleans are compared exactly: "true" and "TRUE" are true, "True" is not. For a space element
  // the count is ignored, so text:c="3" still gives one space.
  const struct {
    std::string cell;
    std::string expected;
  } cases[] = {
      {cell("office:value-type=\"float\" office:value=\"1.5\"", "<text:p>1,50</text:p>"), "[1.5]"},
      {cell("office:value=\"-2E3\""), "[-2000]"},
      {cell("office:value=\"+7\""), "[7]"},
      {cell("office:boolean-value=\"True\""), "[false]"},
      {cell("office:boolean-value=\"TRUE\""), "[true]"},
      {cell("office:value-type=\"boolean\" office:boolean-value=\"true\""), "[true]"},
      {cell("office:string-value=\"a &amp; b\""), "[a & b]"},
      {cell("office:value-type=\"date\" office:date-value=\"2024-02-29T10:00:00\""),
       "[2024-02-29T10:00:00]"},
      {cell("office:value-type=\"time\" office:time-value=\"PT12H30M00S\""), "[PT12H30M00S]"},
      // Text content: paragraphs joined by line feeds, one space per space element, the text
      // of other elements included.
      {cell("office:value-type=\"string\"",
            "<text:p>a<text:s/>b</text:p><text:p>c<text:span>d</text:span></text:p>"),
       "[a b\ncd]"},
      {cell("office:value-type=\"string\"", "<text:p> <text:s text:c=\"3\"/> </text:p>"), "[ ]"},
      {cell("office:value-type=\"string\"", "<text:p>&lt;x&gt; &#233;</text:p>"), "[<x> \xC3\xA9]"},
      {cell("office:value-type=\"string\""), "[]"},  // a string, empty
      // One paragraph of plain text is taken at once: trimmed and unescaped as the text's
      // event would be, failing as it would; any other content is read event by event.
      {cell("office:value-type=\"string\"", "<text:p> a &amp; b </text:p>"), "[a & b]"},
      {cell("office:value-type=\"string\"", "<text:p>   </text:p>"), "[]"},
      {cell("office:value-type=\"string\"", "<text:p>&nope;</text:p>"),
       "error: Xml error: unrecognized entity: nope"},
      {cell("office:value-type=\"string\"", "<text:p>a<!-- b -->c</text:p>"), "[ac]"},
      {cell("office:value-type=\"string\"", "<text:p>a</text:p ><text:p>b</text:p>"), "[a\nb]"},
      {cell("office:value-type=\"string\"", "<text:p>a</text:p> "), "[a]"},
      {cell("office:value-type=\"string\" table:number-columns-repeated=\"2\"",
            "<text:p>a</text:p>") +
           cell("office:value-type=\"string\"", "<text:p>b</text:p>"),
       "[a|a|b]"},
      // The first value attribute decides; the type counts only before it.
      {cell("office:value=\"2\" office:value-type=\"string\"", "<text:p>two</text:p>"), "[2]"},
      {cell("office:value-type=\"string\" office:string-value=\"attr\"", "<text:p>text</text:p>"),
       "[attr]"},
      {cell("office:value=\"1\" office:value=\"2\""),
       "error: Xml error: duplicate attribute: office:value"},
      {cell("office:value-type=\"float\"", "<text:p>no value</text:p>"), ""},
      // Formulas: the last one wins, with or without a value.
      {cell("table:formula=\"of:=[.A1]&amp;1\" office:value=\"3\""), "[3] {of:=[.A1]&1}"},
      {cell("table:formula=\"of:=1\" office:value-type=\"string\"", "<text:p>s</text:p>"),
       "[s] {of:=1}"},
      {cell("table:formula=\"\""), ""},
      {"<table:covered-table-cell office:value=\"4\"/>", "[4]"},
      {"<table:covered-table-cell "
       "office:value-type=\"string\"><text:p>c</text:p></table:covered-table-cell>",
       "[c]"},
  };
  for (const auto& c : cases) EXPECT_EQ(single_cell(c.cell), c.expected) << c.cell;
}

TEST(Ods, ContentFailures) {
  // Between the cells of a row even a comment is an error, though inside a paragraph it is
  // skipped.
  const std::string row_comment = float_cell(1) + "<!-- note -->" + float_cell(2);
  // Each of these bodies already fails at opening, before any range is requested. Repeat counts
  // must fit a signed 32-bit integer, so 2147483648 is one too many, and blanks around the digits
  // are not trimmed.
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {table("T", {cell("office:value=\"abc\"")}), "Parse float error: invalid float literal"},
      {table("T", {cell("office:value=\"\"")}),
       "Parse float error: cannot parse float from empty string"},
      {table("T", {cell("table:number-columns-repeated=\"x\"")}),
       "Parse integer error: invalid digit found in string"},
      {table("T", {cell("table:number-columns-repeated=\"2147483648\"")}),
       "Parse integer error: number too large to fit in target type"},
      {table("T", {cell("table:number-columns-repeated=\" 2\"")}),
       "Parse integer error: invalid digit found in string"},
      // The repeat count's failure comes first, wherever its attribute is.
      {table("T", {cell("office:value=\"abc\" table:number-columns-repeated=\"\"")}),
       "Parse integer error: cannot parse integer from empty string"},
      {table("T", {cell("office:value=\"1\" bad")}),
       "Xml error: attribute key not followed by '=': bad"},
      {table("T", {cell("table:formula=\"&nope;\"")}), "Xml error: unrecognized entity: nope"},
      {table("T", {row_comment}), "Expecting 'table-cell', found '<!-- note -->'"},
      {table("T", {"<text:p>x</text:p>"}), "Expecting 'table-cell', found '<text:p>'"},
      {"<table:table table:name=\"T\"><table:table-row>" + float_cell(1) + "</table:table-row>",
       "Expecting 'table:table' node, found end of xml file"},
      {"<table:table table:name=\"a&b\">", "Xml error: entity reference without ';'"},
      {"<table:named-expressions><table:named-range table:name=\"n\"><x/></table:named-range>"
       "</table:named-expressions>",
       "Expecting 'table:named-expressions', found '<x>'"},
      {"<table:named-expressions>text</table:named-expressions>",
       "Expecting 'table:named-expressions', found 'text 'text''"},
      {"<table:named-expressions><table:named-range table:name=\"n\" "
       "bad/></table:named-expressions>",
       "Xml error: attribute key not followed by '=': bad"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_result(package(content(c.body))), c.message) << c.body;
  // Documents that end early, inside a row, a text cell, another cell, a tag.
  const std::string row =
      "<office:document-content><table:table table:name=\"T\"><table:table-row>";
  // The message depends on what the reader was doing when the text ran out: looking for the next
  // cell, collecting the text of a string cell, passing over the content of a cell that already
  // has its value, or reading a tag.
  const struct {
    std::string xml;
    std::string message;
  } cut[] = {
      {row + float_cell(1), "Expecting 'table-cell', found 'end of document'"},
      {row + "<table:table-cell office:value-type=\"string\"><text:p>cut",
       "Expecting 'table:table-cell' node, found end of xml file"},
      {row + "<table:table-cell office:value=\"1\"><text:p>1",
       "Xml error: unexpected end of document inside a tag"},
      {row + "<tab", "Xml error: unexpected end of document inside a tag"},
  };
  for (const auto& c : cut) EXPECT_EQ(open_result(package(c.xml)), c.message) << c.xml;
}

TEST(Ods, RepeatedCells) {
  // This stops right after the opening quote, so v + "1\"" is a complete attribute and more
  // attributes can follow it.
  const std::string v = "office:value=\"";
  // A count of 0 or below gives no cell at all. Repeated empty cells keep their places when a
  // value follows them: 1, two empty cells and 2 give "[1|||2]". At the end of a row they vanish,
  // so 5 followed by 16383 empty cells is a block one column wide.
  const struct {
    std::string row;
    std::string expected;
  } cases[] = {
      {cell(v + "1\" table:number-columns-repeated=\"3\"") + cell(v + "2\""), "[1|1|1|2]"},
      {cell(v + "1\" table:number-columns-repeated=\"0\"") + cell(v + "2\""), "[2]"},
      {cell(v + "1\" table:number-columns-repeated=\"-1\"") + cell(v + "2\""), "[2]"},
      {cell(v + "1\"") + cell("table:number-columns-repeated=\"2\"") + cell(v + "2\""), "[1|||2]"},
      {cell("table:number-columns-repeated=\"+2\" office:value-type=\"string\"",
            "<text:p>s</text:p>"),
       "[s|s]"},
      // Trailing empty cells repeated to the last column take no room.
      {cell(v + "5\"") + cell("table:number-columns-repeated=\"16383\""), "[5]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rows_of(open_body(table("T", {c.row}))->worksheet_range("T")), c.expected) << c.row;

  // Repeated rows stand for that many rows, their cells included; 0 or below for none. Rows
  // repeated down to the end of the sheet, and the columns beside, take no room.
  const auto rows = [&](const std::string& repeat, const std::string& cells) {
    // The count is pasted in as text, so that signs and a count that is no number can be tried as
    // well.
    return "<table:table-row table:number-rows-repeated=\"" + repeat + "\">" + cells +
           "</table:table-row>";
  };
  // Two rows of 1|1 come first, the rows with 8 and 9 are dropped, and one row with an empty cell
  // and 2 follows. The 1048572 blank rows behind them add nothing, so the block is 3 rows by 2
  // columns.
  const std::string body =
      "<table:table table:name=\"T\">" +
      rows("2", cell(v + "1\" table:number-columns-repeated=\"2\"")) + rows("0", cell(v + "8\"")) +
      rows("-3", cell(v + "9\"")) + rows("+1", cell("") + cell(v + "2\"")) +
      rows("1048572", cell("table:number-columns-repeated=\"1024\"")) + "</table:table>";
  auto repeated_rows = open_body(body);
  ASSERT_TRUE(repeated_rows) << repeated_rows.error().display();
  EXPECT_EQ(rows_of(repeated_rows->worksheet_range("T")), "[1|1][1|1][|2]");
  // Outside a table the row element is not read at all, so its faulty count does no harm. Inside
  // one, the count is parsed even though the row has no cells.
  EXPECT_EQ(open_result(package(content(table("T", {}) + rows("x", "")))), "opened");
  EXPECT_EQ(open_result(package(
                content("<table:table table:name=\"T\">" + rows("x", "") + "</table:table>"))),
            "Parse integer error: invalid digit found in string");

  // The largest count, on an empty cell then on a value: the open keeps one run either way, and
  // a block 2^31-1 values wide is refused when asked for.
  auto far = open_body(
      table("T", {cell("table:number-columns-repeated=\"2147483647\"") + cell(v + "1\"")}));
  ASSERT_TRUE(far);
  const auto far_range = far->worksheet_range("T");
  ASSERT_TRUE(far_range);
  // The empty run covers columns 0 to 2147483646, which puts the value at column 2147483647. The
  // range starts at that value, so it holds one element and no room is needed for the run before
  // it.
  EXPECT_EQ(far_range->start(), (CellPos{0, 2147483647}));
  EXPECT_EQ(far_range->inner().size(), 1u);

  auto wide = open_body(table("T", {cell(v + "1\" table:number-columns-repeated=\"2147483647\""),
                                    cell(v + "1\" table:number-columns-repeated=\"2147483647\"")}));
  ASSERT_TRUE(wide);
  // The full block would have 4294967294 values, while the "2 cells" of the message are the two
  // runs that were stored. The limit is checked before the block is built; otherwise this test
  // would need gigabytes of memory.
  EXPECT_EQ(rows_of(wide->worksheet_range("T")),
            "error: A range of 2 rows by 2147483647 columns is too large for its 2 cells");

  // Three of them put a value beyond the last column a block can hold.
  const std::string empty_run = cell("table:number-columns-repeated=\"2147483647\"");
  // The three runs end at column 6442450941, more than an unsigned 32-bit number can count. The
  // value behind them keeps this from being an empty table.
  auto beyond = open_body(table("T", {empty_run + empty_run + empty_run + cell(v + "1\"")}));
  ASSERT_TRUE(beyond);
  // The kind of error is checked here, not its text.
  EXPECT_TRUE(beyond->worksheet_range("T").error().is<OdsError::TooLarge>());
}

// The tables' runs share one list: a table whose runs start inside a block and run on into
// the next ones gets exactly its own.
TEST(Ods, TablesGetTheirOwnRunsFromTheSharedList) {
  // The numbers go on from table to table, so a run that ended up in a neighbouring table shows as
  // a wrong value. Each cell also has a formula, which puts the formula lists through the same
  // test.
  const auto row_of = [](int first, int count) {
    std::string row;
    for (int i = 0; i < count; ++i) row += float_cell(first + i, "table:formula=\"of:=1\"");
    return row;
  };
  // The tables hold 1000, 6000 and 3 cells, 7003 in all. B begins at value 1000 and ends at 6999,
  // right where C takes over.
  auto ods = open_body(table("A", {row_of(0, 1000)}) +
                       table("B", {row_of(1000, 2000), row_of(3000, 2000), row_of(5000, 2000)}) +
                       table("C", {row_of(7000, 3)}));
  ASSERT_TRUE(ods) << ods.error().display();
  // Each entry gives the table's name, its first value, and its rows and columns.
  for (const auto& [name, first, rows, columns] :
       {std::tuple{"A", 0, 1, 1000}, std::tuple{"B", 1000, 3, 2000}, std::tuple{"C", 7000, 1, 3}}) {
    const auto values = ods->worksheet_range(name);
    ASSERT_TRUE(values) << name;
    std::vector<DataType> expected;
    // Going row by row, the values of a table rise by one from its first: for B, index 2000 is the
    // start of the second row and holds 3000.
    for (int i = 0; i < rows * columns; ++i) expected.emplace_back(static_cast<double>(first + i));
    EXPECT_EQ(values->inner(), expected) << name;
    const auto formulas = ods->worksheet_formula(name);
    ASSERT_TRUE(formulas) << name;
    EXPECT_EQ(formulas->inner(),
              std::vector<std::string>(static_cast<std::size_t>(rows * columns), "of:=1"))
        << name;
  }
}

TEST(Ods, RangesSpanTheCellsThatHoldSomething) {
  const std::string empty = cell("");
  const std::string text = "office:value-type=\"string\"";
  // In "Corner" the only value is in row 2 behind three empty cells, at column 3. "Gaps" has a
  // first row that begins with an empty cell and a last row that is only two cells long. "Empty"
  // has cells, one of them covered, but none that holds anything.
  auto ods = open_body(
      table("Corner", {"", empty, empty + empty + empty + float_cell(7)}) +
      table("Gaps",
            {empty + float_cell(1) + cell(text, "<text:p>a</text:p>") + float_cell(2),
             empty + empty, float_cell(3) + cell("table:formula=\"of:=1\" office:value=\"1\"")}) +
      table("Empty", {empty, "<table:covered-table-cell/>"}));
  ASSERT_TRUE(ods) << ods.error().display();
  const auto corner = ods->worksheet_range("Corner");
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->start(), (CellPos{2, 3}));
  // The end is the last cell itself, not one past it, so a block of one cell starts and ends at
  // the same place.
  EXPECT_EQ(corner->end(), (CellPos{2, 3}));
  EXPECT_EQ(rows_of(corner), "[7]");
  // Values and formulas have separate ranges: a table with values but no formulas gives an empty
  // one, not an error.
  EXPECT_TRUE(ods->worksheet_formula("Corner")->is_empty());

  // Rows 0 and 2 hold values, row 1 none; rows shorter than the block are filled with Empty.
  EXPECT_EQ(rows_of(ods->worksheet_range("Gaps")), "[|1|a|2][|||][3|1||]");
  const auto formulas = ods->worksheet_formula("Gaps");
  ASSERT_TRUE(formulas);
  // The formula range has its own start, the cell of the only formula, though the values of the
  // same table start at row 0, column 0.
  EXPECT_EQ(formulas->start(), (CellPos{2, 1}));
  EXPECT_EQ(formulas->inner(), std::vector<std::string>{"of:=1"});

  const auto empty_table = ods->worksheet_range("Empty");
  ASSERT_TRUE(empty_table);
  EXPECT_TRUE(empty_table->is_empty());
  // An empty range still has a start, which is the first cell of the sheet.
  EXPECT_EQ(empty_table->start(), (CellPos{0, 0}));
  EXPECT_EQ(ods->worksheet_range("Missing").error().display(), "Table 'Missing' not found");
}

TEST(Ods, TableNamesAndNamedExpressions) {
  // A later block of named expressions replaces an earlier one, so "Old" must be gone from the
  // result.
  const std::string names_a =
      "<table:named-expressions><table:named-range table:name=\"Old\" "
      "table:cell-range-address=\"$T.$A$1\"/></table:named-expressions>";
  // The third entry has no name and is kept with an empty one. It has an address and then an
  // expression, and the later attribute wins. The last entry has neither, which gives an empty
  // text. The base cell address is not taken for the range.
  const std::string names_b =
      "<table:named-expressions>\n"
      " <table:named-range table:name=\"Prices\" table:base-cell-address=\"$T.$A$1\" "
      "table:cell-range-address=\"$T.$A$1:.$B$2\"/>\n"
      " <table:named-expression table:name=\"Rate\" table:expression=\"of:=0.2&amp;[.A1]\"/>\n"
      " <table:named-range table:cell-range-address=\"$T.$A$1\" table:expression=\"later\"/>\n"
      " <table:named-expression table:name=\"Bare\"></table:named-expression>\n"
      "</table:named-expressions>";
  // The table without a name is left out of the sheet list along with its value 9. The two tables
  // named "T" are both listed, in document order, although a lookup by name finds one of them.
  auto ods = open_body(names_a + table("T", {float_cell(1)}) +
                       "<table:table table:style-name=\"x\"><table:table-row>" + float_cell(9) +
                       "</table:table-row></table:table>" + table("A &amp; B", {}) +
                       table("T", {float_cell(2)}) + names_b);
  ASSERT_TRUE(ods) << ods.error().display();
  EXPECT_EQ(ods->metadata().sheets, (std::vector<std::string>{"T", "A & B", "T"}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(
      ods->metadata().names,
      (Pairs{{"Prices", "$T.$A$1:.$B$2"}, {"Rate", "of:=0.2&[.A1]"}, {"", "later"}, {"Bare", ""}}));
  EXPECT_EQ(rows_of(ods->worksheet_range("T")), "[2]");  // the later table of the name
  EXPECT_TRUE(ods->worksheet_range("A & B")->is_empty());
  // Named ranges are reported under the metadata's names and do not count as references.
  EXPECT_TRUE(ods->references().empty());
}

TEST(Ods, NumbersFromText) {
  // The lowest value is accepted and one below it is out of range, which is told apart from text
  // that is no number. One sign may lead, plus or minus, but not both, and digits must follow it.
  EXPECT_EQ(package::parse_int32("-2147483648"), -2147483648);
  EXPECT_EQ(package::parse_int32("+12"), 12);
  EXPECT_EQ(package::parse_int32("+"), std::unexpected(NumberParseError::Invalid));
  EXPECT_EQ(package::parse_int32("+-1"), std::unexpected(NumberParseError::Invalid));
  EXPECT_EQ(package::parse_int32("-2147483649"), std::unexpected(NumberParseError::OutOfRange));
  EXPECT_EQ(package::parse_float("0.1"), 0.1);
  EXPECT_EQ(package::parse_float("-1e-3"), -0.001);
  // Infinity can be written by name, but a number too large for a double is an error and does not
  // turn into infinity.
  EXPECT_EQ(package::parse_float("INF"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(package::parse_float("1e999"), std::unexpected(NumberParseError::OutOfRange));
  EXPECT_EQ(package::parse_float("1,5"), std::unexpected(NumberParseError::Invalid));
  EXPECT_EQ(package::parse_float("0x10"), std::unexpected(NumberParseError::Invalid));
}

// Plain decimals take a short way: it must give the very double (sign of zero included) that
// the general parse gives, and leave every other text to it.
TEST(Ods, PlainDecimalsParseToTheDoubleTheGeneralParseGives) {
  // The reference is std::from_chars, which must use up the whole text. The check is an EXPECT
  // because an ASSERT returns without a value and would not compile in a function that returns a
  // double.
  const auto general = [](std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
  };
  std::vector<std::string> texts;
  // The listed texts sit near the edges of a short way: 15 and 16 digits, leading zeros, negative
  // zero, many decimals, exponents, and a point with no digit on one side. 9999999999999999 lies
  // above 2^53, where doubles no longer hold every integer.
  std::istringstream listed(
      "0 -0 0.0 -0.000 7 1.25 -2.5 000123.4500 0.1 0.3 2.675 999999999999999 9999999999999999 "
      "123456789012345.6 0.000000000000001 1.7976931348623157 4503599627370497 1e5 1E-2 1. .5 -.5");
  for (std::string text; listed >> text;) texts.push_back(text);
  // The seed is fixed and the numbers are cut with %, not with a standard distribution, whose
  // results may differ between libraries. A failing text thus comes back on each run.
  std::mt19937_64 random(2026);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const auto digits = 1 + random() % 19;
    // A point at 0 or at the digit count is never written, which gives integers. With 3 digits and
    // a point of 1 the text looks like 4.07.
    const auto point = random() % (digits + 1);
    for (std::uint64_t d = 0; d < digits; ++d) {
      if (d == point && d > 0) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    const auto parsed = package::parse_float(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    // The bits are compared because == takes -0.0 and 0.0 as equal and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*parsed), std::bit_cast<std::uint64_t>(general(text)))
        << text;
  }
  for (const char* text : {"-", ".", "1..2", "1.2.3", "--1", "+-1", "1 ", "1-"})
    EXPECT_EQ(package::parse_float(text), std::unexpected(NumberParseError::Invalid)) << text;
  // A leading plus is checked apart from the others, as std::from_chars does not accept one and
  // the reference above would fail on it.
  EXPECT_EQ(package::parse_float("+1.5"), 1.5);
}

TEST(Ods, OpensThroughTheReaderFront) {
  const auto bytes = package(content(table("T", {float_cell(1)}))).bytes();
  // The extension is matched in either letter case. Without an extension the Ods reader must still
  // be found, so the content decides.
  for (const char* name : {"Book.ods", "Book.ODS", "no_extension"}) {
    auto sheets = open_workbook_auto(std::string("folder/") + name, bytes);
    ASSERT_TRUE(sheets) << name << ": " << sheets.error().display();
    EXPECT_TRUE(std::holds_alternative<Ods>(sheets->reader())) << name;
    EXPECT_EQ(sheets->metadata().sheets, std::vector<std::string>{"T"});
    EXPECT_TRUE(sheets->references().empty());
  }
  // With the extension .ods the file goes to this reader even though its content looks like
  // another format. The error is then that reader's own, with "Ods error: " in front, and no other
  // reader is tried.
  auto xlsx_named_ods = open_workbook_auto(
      "folder/Book.ods", ZipWriter().deflated("xl/workbook.xml", "<workbook/>").bytes());
  ASSERT_FALSE(xlsx_named_ods);
  EXPECT_EQ(xlsx_named_ods.error().display(), "Ods error: 'mimetype' file not found in archive");
}

// The function is the fuzz target's entry point, included at the top under another name. Replaying
// its saved inputs here runs them in an ordinary test build without the fuzzer.
TEST(Ods, FuzzCorporaReplay) { test_support::replay_corpus("ods", OdsFuzzOneInput); }

}  // namespace
}  // namespace workbook_reader
