// The sheets of legacy workbooks: formula texts, cell records, and sheets read through the open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit/cfb_writer.h"
#include "unit/fuzz_corpus.h"
#include "workbook_reader/xls.h"
#include "xls/cells.h"
#include "xls/formula.h"

// The fuzz target defines its entry point under this fixed name. Renaming it for the length of the
// include makes it a function the replay test below can call, with a name that differs from those
// xls_test.cpp gives its own targets, so the definitions do not clash when linked together.
#define LLVMFuzzerTestOneInput formula_fuzz_one_input
#include "../../fuzz/formula_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::Biff;
using test_support::Bytes;
using test_support::Le;
using test_support::source_of;
using test_support::write_cfb;

const std::vector<std::string> kSheets = {"A", "B"};
// Turns the external-sheet index of a 3D token into an index into kSheets: 0 leads to sheet 1,
// which is B, while 1 leads to 9, past the two sheets, and is written as #REF!.
const std::vector<std::uint32_t> kXti = {1, 9};  // entry 1 names no sheet
// Name tokens count from one: 1 finds Rate and 2 already lies past the table. The formula gets the
// name itself, not the reference stored beside it.
const std::vector<std::pair<std::string, std::string>> kNames = {{"Rate", "A!$B$2"}};

XlsEncoding utf16() { return *XlsEncoding::from_codepage(1200); }

// The parsed formula of `tokens`: its size, then the tokens.
Bytes formula(const Bytes& tokens) {
  // The count covers the tokens but not its own two bytes: ptg_int(4) becomes 03 00 1E 04 00. It
  // has 16 bits, so the tokens of a test must stay below 65536 bytes.
  return Le().u16(static_cast<unsigned>(tokens.size())).bytes(tokens);
}

// Each call makes its own renderer, so no case sees a stack or text left behind by another.
std::expected<std::string, XlsError> render(const Bytes& tokens,
                                            std::size_t max_text = biff::kMaxFormulaText) {
  const XlsEncoding encoding = utf16();
  const biff::FormulaContext context{kSheets, kXti, kNames, encoding};
  biff::FormulaRenderer renderer(context);
  return renderer.parse_formula(formula(tokens), max_text);
}

Bytes ptg_int(unsigned v) { return Le().u8(0x1E).u16(v); }
// The two top bits of the column word are flags: 0x8000 makes the row relative and 0x4000 the
// column, and a relative part is written without its dollar sign. With row 0, 0x0002 is $C$1,
// 0xC002 is C1 and 0x4002 is C$1. Token 0x44 is the same reference as 0x24 in another operand
// class.
Bytes ptg_ref(unsigned row, unsigned column, unsigned ptg = 0x24) {
  return Le().u8(ptg).u16(row).u16(column);
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Le le;
  for (const auto& part : parts) le.bytes(part);
  return le;
}

// The renderer keeps a stack of texts: an operand pushes one, and an operator or call replaces
// those it takes by one joined text. For 5, minus, plus and percent the top goes from 5 to -5, +-5
// and +-5%. Shared-formula and array tokens push an empty text, which is why a plus after the two
// of them finds its operands and leaves a bare plus sign.
TEST(XlsFormula, TextsOfTokens) {
  struct Case {
    const char* name;
    Bytes tokens;
    // A choose attribute carries a jump table with one offset more than its count, so a count of 2
    // is followed by three words. The renderer has to step over them to reach the next token.
    const char* text;
  } cases[] = {
      {"sum", cat({ptg_int(1), ptg_int(2), Le().u8(0x03)}), "1+2"},
      {"parenthesised", cat({ptg_int(1), ptg_int(2), Le().u8(0x03).u8(0x15)}), "(1+2)"},
      {"signs and percent", cat({ptg_int(5), Le().u8(0x13).u8(0x12).u8(0x14)}), "+-5%"},
      {"absolute ref", ptg_ref(0, 0x0002), "$C$1"},
      {"relative ref", ptg_ref(0, 0xC002), "C1"},
      {"relative column", ptg_ref(0, 0x4002), "C$1"},
      {"ref in value class", ptg_ref(9, 0xC000 | 27, 0x44), "AB10"},
      {"area", Le().u8(0x25).u16(0).u16(65535).u16(0xC000).u16(255), "$A$1:$IV$65536"},
      {"ref3d", Le().u8(0x3A).u16(0).u16(4).u16(2), "B!$C$5"},
      {"ref3d, no sheet", Le().u8(0x5A).u16(1).u16(4).u16(2), "#REF!$C$5"},
      {"ref3d, no entry", Le().u8(0x7A).u16(2).u16(4).u16(2), "#REF!$C$5"},
      {"area3d", Le().u8(0x3B).u16(0).u16(0).u16(1).u16(0).u16(1), "B!$A$1:$B$2"},
      {"ref err 3d", Le().u8(0x3C).u16(0).u32(0), "B!#REF!"},
      {"area err 3d", Le().u8(0x3D).u16(5).zeros(8), "#REF!#REF!"},
      {"ref err", Le().u8(0x2A).u32(0), "#REF!"},
      {"area err", Le().u8(0x2B).zeros(8), "#REF!"},
      {"funcvar sum", cat({ptg_int(1), ptg_int(2), Le().u8(0x22).u8(2).u16(4)}), "SUM(1,2)"},
      {"func round", cat({ptg_int(1), ptg_int(2), Le().u8(0x41).u16(27)}), "ROUND(1,2)"},
      {"func without arguments", Le().u8(0x21).u16(19), "PI()"},
      {"attr sum", cat({ptg_ref(0, 0xC000), Le().u8(0x19).u8(0x10).u16(0)}), "SUM(A1)"},
      {"attr space and if",
       cat({Le().u8(0x19).u8(0x40).u16(0x0100), ptg_int(1), Le().u8(0x19).u8(0x02).u16(3)}), "1"},
      {"attr choose",
       cat({ptg_int(1), Le().u8(0x19).u8(0x04).u16(2).u16(0).u16(0).u16(0), ptg_int(2),
            Le().u8(0x22).u8(2).u16(100)}),
       "CHOOSE(1,2)"},
      {"string, one byte", cat({Le().u8(0x17).u8(3).u8(0).ascii("a\"b")}), "\"a\"b\""},
      {"string, two bytes, then a token",
       cat({Le().u8(0x17).u8(2).u8(1).utf16(u"\u00e9\u4e2d"), ptg_int(7), Le().u8(0x08)}),
       "\"\u00e9\u4e2d\"&7"},
      {"number", Le().u8(0x1F).u64(0x3FF8000000000000), "1.5"},
      {"booleans", cat({Le().u8(0x1D).u8(1), Le().u8(0x1D).u8(0), Le().u8(0x0B)}), "TRUE=FALSE"},
      {"errors", cat({Le().u8(0x1C).u8(0x2A), Le().u8(0x1C).u8(0x07), Le().u8(0x0E)}),
       "#N/A<>#DIV/0!"},
      {"defined name", Le().u8(0x23).u32(1), "Rate"},
      {"unknown name", Le().u8(0x43).u32(2), "#REF!"},
      {"missing argument", cat({ptg_int(1), Le().u8(0x16), Le().u8(0x22).u8(2).u16(4)}), "SUM(1,)"},
      {"shared formula and array write nothing",
       cat({Le().u8(0x01).u32(0), Le().u8(0x60).zeros(7), Le().u8(0x03)}), "+"},
      {"extended token skipped", cat({Le().u8(0x18).zeros(5), ptg_int(3)}), "3"},
      {"bytes after the tokens", cat({ptg_int(4)}), "4"},
  };
  for (const auto& c : cases) {
    const auto text = render(c.tokens);
    // A failed ASSERT leaves the test, so *text below is not read from an error. The streamed
    // message is built only on failure, so text.error() is not touched when there is a text.
    ASSERT_TRUE(text) << c.name << ": " << text.error().debug();
    EXPECT_EQ(*text, c.text) << c.name;
  }
  // The size field bounds the tokens: what follows is not read.
  const XlsEncoding encoding = utf16();
  const biff::FormulaContext context{kSheets, kXti, kNames, encoding};
  biff::FormulaRenderer renderer(context);
  EXPECT_EQ(renderer.parse_formula(cat({formula(ptg_int(4)), Le().u8(0xFF)})), "4");
}

// Exactly one text must be left after the last token; none or two give InvalidFormula with their
// number. An operator, parenthesis or call that finds fewer texts than it takes gives StackLen,
// and a token whose fields reach past the end gives TokenCut.
TEST(XlsFormula, Failures) {
  struct Case {
    const char* name;
    Bytes tokens;
    // Codes appear in decimal here: token 0x39 as 57, 0x7E as 126. In TokenCut, at is the offset
    // of the token's first byte, not counting the size field: ptg_int(1) fills bytes 0 to 2, so
    // the cut reference 0x24 behind it is ptg 36 at 3.
    const char* debug;
  } cases[] = {
      {"empty", {}, "InvalidFormula { stack_size: 0 }"},
      {"two operands", cat({ptg_int(1), ptg_int(2)}), "InvalidFormula { stack_size: 2 }"},
      {"name x", Le().u8(0x39).u16(0).u32(0), "Unrecognized { typ: \"ptg\", val: 57 }"},
      {"unknown tokens", Le().u8(0x02), "Unrecognized { typ: \"ptg\", val: 2 }"},
      {"beyond the classes", Le().u8(0x7E), "Unrecognized { typ: \"ptg\", val: 126 }"},
      {"error code", Le().u8(0x1C).u8(0x05), "Unrecognized { typ: \"BErr\", val: 5 }"},
      {"operator alone", Le().u8(0x05), "StackLen"},
      {"paren alone", Le().u8(0x15), "StackLen"},
      {"attr sum alone", Le().u8(0x19).u8(0x10).u16(0), "StackLen"},
      {"func short of arguments", cat({ptg_int(1), Le().u8(0x21).u16(1)}), "StackLen"},
      {"funcvar short of arguments", cat({ptg_int(1), Le().u8(0x22).u8(2).u16(4)}), "StackLen"},
      {"attribute", Le().u8(0x19).u8(0x80).u16(0), "Etpg(128)"},
      {"func index", Le().u8(0x21).u16(485), "IfTab(485)"},
      {"funcvar index", cat({ptg_int(1), Le().u8(0x22).u8(1).u16(0xFFFF)}), "IfTab(65535)"},
      {"ref cut", cat({ptg_int(1), Le().u8(0x24).u16(0)}), "TokenCut { ptg: 36, at: 3 }"},
      {"string cut", Le().u8(0x17).u8(3).u8(1).u16('a'), "TokenCut { ptg: 23, at: 0 }"},
      {"attr cut", Le().u8(0x19), "TokenCut { ptg: 25, at: 0 }"},
      {"choose table cut", Le().u8(0x19).u8(0x04).u16(3).u16(0), "TokenCut { ptg: 25, at: 0 }"},
      {"number cut", Le().u8(0x1F).u32(0), "TokenCut { ptg: 31, at: 0 }"},
  };
  for (const auto& c : cases) {
    const auto text = render(c.tokens);
    ASSERT_FALSE(text) << c.name << ": " << *text;
    EXPECT_EQ(text.error().debug(), c.debug) << c.name;
  }
  // Fewer bytes than the size field says, or no size at all.
  const XlsEncoding encoding = utf16();
  const biff::FormulaContext context{kSheets, kXti, kNames, encoding};
  biff::FormulaRenderer renderer(context);
  // The size field asks for 4 bytes and takes 2 itself, which makes 6.
  EXPECT_EQ(renderer.parse_formula(Bytes(Le().u16(4).u8(0x1E))).error().debug(),
            "Len { typ: \"formula\", expected: 6, found: 3 }");
  EXPECT_EQ(renderer.parse_formula(Bytes(Le().u8(1))).error().debug(),
            "Len { typ: \"formula\", expected: 2, found: 1 }");
}

// Names of a few bytes that write hundreds: the text stops at its bound, orderly.
TEST(XlsFormula, TextBoundedByItsLimit) {
  Bytes tokens = ptg_ref(0, 0);
  // Each pass adds six bytes and appends +$A$1. The stack holds at most two texts, but the lower
  // one keeps growing. The 12005 bytes reached at the end still fit the 16-bit size.
  for (int i = 0; i < 2000; ++i) tokens = cat({tokens, ptg_ref(0, 0), Le().u8(0x03)});
  // 2001 references of four characters and 2000 plus signs, 10004 in all, pass under the default
  // bound.
  EXPECT_EQ(render(tokens)->size(), 2001u * 4 + 2000);
  // The text has 99 characters after 19 passes and 104 after 20, so the bound is crossed with most
  // of the tokens still to come.
  EXPECT_EQ(render(tokens, 100).error().debug(), "FormulaTooLong { limit: 100 }");
  EXPECT_EQ(XlsError(XlsError::FormulaTooLong{100}).display(),
            "Formula text longer than 100 bytes");
  EXPECT_EQ(XlsError(XlsError::TokenCut{0x24, 3}).display(),
            "Formula token 24 at byte 3 runs past the formula");
}

// The record parsers over assembled bytes.
auto number(const Bytes& b) { return biff::parse_number(b); }
auto bool_err(const Bytes& b) { return biff::parse_bool_err(b); }
auto rk(const Bytes& b) { return biff::parse_rk(b); }
auto label_sst(const Bytes& b, std::span<const std::string> s) {
  return biff::parse_label_sst(b, s.size());
}
auto dimensions(const Bytes& b) { return biff::parse_dimensions(b); }
auto mul_rk(const Bytes& b, std::vector<biff::XlsCell>& cells) {
  return biff::parse_mul_rk(b, &cells);
}

// Cell records, row and column first.
Bytes cell(unsigned row, unsigned column, const Bytes& rest) {
  // In a formula record, rest has 16 bytes in front of the parsed formula, which therefore begins
  // at offset 20 of the record.
  return Le().u16(row).u16(column).bytes(rest);
}

// The two low bits of an RK value are flags and the 30 bits above them hold the number. Bit 1
// marks a signed integer; without it they are the top bits of a double whose other bits are zero.
// Bit 0 divides by 100. So 1234 << 2 | 3 is 12.34, and 1200 << 2 | 3 is expected as the integer
// 12, since it divides evenly.
TEST(XlsCells, RkValues) {
  const auto as_float = [](double x) {
    // Keeps the upper half of the double. Its two lowest bits must be zero to leave room for the
    // flags: 1.5 gives 0x3FF80000, and 123.0 gives 0x405EC000, which the | 1 marks for division by
    // 100.
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32);
  };
  struct Case {
    std::uint32_t rk;
    DataType value;
  } cases[] = {
      {7u << 2 | 2, DataType(7)},
      {static_cast<std::uint32_t>(-7) << 2 | 2, DataType(-7)},
      {1234u << 2 | 3, DataType(12.34)},
      {1200u << 2 | 3, DataType(12)},
      {as_float(123.0) | 1, DataType(123.0 / 100.0)},
      {as_float(1.5), DataType(1.5)},
      {as_float(-2.0), DataType(-2.0)},
  };
  for (const auto& c : cases) EXPECT_EQ(biff::rk_value(c.rk), c.value) << c.rk;
}

TEST(XlsCells, RecordsAndTheirLengths) {
  auto parsed = number(cell(1, 2, Le().u16(0).u64(0x3FF8000000000000)));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->pos(), (CellPos{1, 2}));
  EXPECT_EQ(parsed->value({}), DataType(1.5));
  EXPECT_EQ(rk(cell(0, 1, Le().u16(0).u32(30)))->value({}), DataType(7));

  struct BoolErr {
    // The flag decides how the value byte is read, 0 as a boolean and 1 as an error code, so a
    // value of 0 is false with one and the Null error with the other.
    unsigned value, flag;
    DataType expected;
  } bool_errs[] = {{1, 0, DataType(true)},         {0, 0, DataType(false)},
                   {0x2A, 1, CellErrorType::NA},   {0x00, 1, CellErrorType::Null},
                   {0x07, 1, CellErrorType::Div0}, {0x2B, 1, CellErrorType::GettingData}};
  for (const auto& c : bool_errs)
    EXPECT_EQ(bool_err(cell(0, 0, Le().u16(0).u8(c.value).u8(c.flag)))->value({}), c.expected)
        << c.value;
  EXPECT_EQ(bool_err(cell(0, 0, Le().u16(0).u8(5).u8(1))).error().display(),
            "Unrecognized error: 0x5");
  EXPECT_EQ(bool_err(cell(0, 0, Le().u16(0).u8(0).u8(2))).error().display(),
            "Unrecognized fError: 0x2");

  const std::vector<std::string> strings = {"zero", "one"};
  // The outer result fails on a short record, while the inner one is empty when the index lies
  // outside the table. Index 2 of two strings is therefore a success without a cell.
  EXPECT_EQ((*label_sst(cell(0, 0, Le().u16(0).u32(1)), strings))->value(strings), "one");
  EXPECT_FALSE(*label_sst(cell(0, 0, Le().u16(0).u32(2)), strings));

  // The record stores the last row and column plus one, so 10 and 4 become 9 and 3. Rows take four
  // bytes in the 14-byte layout and two in the 10-byte one, and the length tells the layouts
  // apart.
  EXPECT_EQ(dimensions(Le().u32(2).u32(10).u16(1).u16(4).u16(0)), (biff::Dimensions{2, 9, 1, 3}));
  EXPECT_EQ(dimensions(Le().u16(2).u16(10).u16(1).u16(4).u16(0)), (biff::Dimensions{2, 9, 1, 3}));
  // With both ends 0 there is nothing to take one off: 0 stays 0 instead of wrapping round to the
  // largest row.
  EXPECT_EQ(dimensions(Le().u32(0).u32(0).u16(0).u16(0).u16(0)), (biff::Dimensions{0, 0, 0, 0}));

  // Each record one byte short of its fields.
  const std::vector<std::string> lengths = {
      number(Le().zeros(13)).error().display(),
      bool_err(Le().zeros(7)).error().display(),
      rk(Le().zeros(9)).error().display(),
      label_sst(Le().zeros(9), strings).error().display(),
      dimensions(Le().zeros(12)).error().display(),
  };
  EXPECT_EQ(lengths, (std::vector<std::string>{
                         "Invalid number length, expected 14 maximum, found 13",
                         "Invalid BoolErr length, expected 8 maximum, found 7",
                         "Invalid rk length, expected 10 maximum, found 9",
                         "Invalid label sst length, expected 10 maximum, found 9",
                         "Invalid dimensions length, expected 14 maximum, found 12",
                     }));
}

TEST(XlsCells, MulRk) {
  std::vector<biff::XlsCell> cells;
  // Row 3 and first column 2, then three pairs of a format index and an RK value, six bytes each,
  // and the last column. The columns between are not stored but counted up from the first.
  ASSERT_TRUE(mul_rk(Le().u16(3)
                         .u16(2)
                         .u16(0)
                         .u32(1u << 2 | 2)
                         .u16(0)
                         .u32(2u << 2 | 2)
                         .u16(0)
                         .u32(3u << 2 | 2)
                         .u16(4),
                     cells));
  ASSERT_EQ(cells.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cells[i].pos(), (CellPos{3, 2 + i}));
    EXPECT_EQ(cells[i].value({}), DataType(i + 1));
  }
  // Six bytes whose last column stands just before the first: no cell.
  EXPECT_TRUE(mul_rk(Le().u16(0).u16(5).u16(4), cells));
  // The number of cells is last minus first plus one, here 4 - 5 + 1 = 0, so the vector keeps just
  // the three from before.
  EXPECT_EQ(cells.size(), 3u);
  // Columns 5 to 6 need two pairs: 6 + 2 * 6 = 18 bytes.
  EXPECT_EQ(mul_rk(Le().u16(0).u16(5).u16(6), cells).error().debug(),
            "Len { typ: \"rk\", expected: 18, found: 6 }");
  EXPECT_EQ(mul_rk(Le().u16(0).u16(5).u8(0), cells).error().debug(),
            "Len { typ: \"rk\", expected: 6, found: 5 }");
}

// A workbook stream: globals listing the sheets (their positions patched in), then each sheet's
// records from its BOF to its EOF.
Bytes workbook(const std::vector<std::pair<std::u16string, Bytes>>& sheets,
               const Bytes& extra_globals = {}) {
  const Bytes bof = Le().u16(0x0600).u16(0x0010).zeros(12);
  Biff globals;
  globals.record(0x0809, bof).record(0x0042, Le().u16(1200));
  std::vector<std::size_t> position_at;
  for (const auto& [name, records] : sheets) {
    // The record will start at the current end. Its type and length take four bytes, and the
    // sheet's position is the first field of the data behind them.
    position_at.push_back(globals.v.size() + 4);
    globals.record(0x0085, Le().u32(0).u16(0).bytes(test_support::short_string(name, true)));
  }
  globals.v.insert(globals.v.end(), extra_globals.begin(), extra_globals.end());
  globals.record(0x000A, {});
  Bytes stream = globals;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const auto position = static_cast<std::uint32_t>(stream.size());
    // Least significant byte first: 0x0123 is written as 23 01 00 00. Overwriting the placeholder
    // leaves the length unchanged, so positions already set for earlier sheets still hold.
    for (int b = 0; b < 4; ++b) stream[position_at[i] + b] = std::byte(position >> (8 * b) & 0xFF);
    stream = Biff{stream}.record(0x0809, bof);
    stream.insert(stream.end(), sheets[i].second.begin(), sheets[i].second.end());
    stream = Biff{stream}.record(0x000A, {});
  }
  return stream;
}

std::expected<Xls, XlsError> open(const Bytes& stream) {
  return Xls::open(source_of(write_cfb({{"Workbook", stream}}).bytes));
}

TEST(XlsSheets, ValuesAndFormulasOfEachSheet) {
  // One good formula in C2 stands before two that fail: A2 holds a token the renderer does not
  // know, and the record of B2 ends before its formula. The Dimensions record claims rows 0 to 1
  // and columns 0 to 2.
  const Bytes first =
      Biff()
          .record(0x0200, Le().u32(0).u32(2).u16(0).u16(3).u16(0))
          .record(0x0203, cell(0, 0, Le().u16(0).u64(0x3FF8000000000000)))
          .record(0x027E, cell(0, 1, Le().u16(0).u32(30)))
          .record(0x0006, cell(1, 2, Le().zeros(16).bytes(formula(ptg_ref(0, 0xC000)))))
          .record(0x0006, cell(1, 0, Le().zeros(16).bytes(formula(Le().u8(0x39)))))
          .record(0x0006, cell(1, 1, Le().zeros(4)));
  const Bytes only_formulas = Biff().record(
      0x0006, cell(4, 4, Le().zeros(16).bytes(formula(cat({Le().u8(0x3A).u16(0).u16(0).u16(0)})))));
  // External-sheet index 0 leads to sheet 0, so the 3D reference in Two is written with One.
  auto xls = open(workbook({{u"One", first}, {u"Two", only_formulas}},
                           Biff().record(0x0017, Le().u16(1).u16(0).u16(0).u16(0))));
  ASSERT_TRUE(xls) << xls.error().display();

  // The outer result says whether the workbook has such a sheet, the inner one whether it could be
  // read. Asking for Three below gives an empty outer result.
  auto values = *xls->worksheet_range("One");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->start(), (CellPos{0, 0}));
  // The range spans the two value cells and not the wider area the Dimensions record claims.
  EXPECT_EQ(values->end(), (CellPos{0, 1}));
  EXPECT_EQ(values->inner(), (std::vector<DataType>{DataType(1.5), DataType(7)}));
  auto formulas = *xls->worksheet_formula("One");
  ASSERT_TRUE(formulas);
  EXPECT_EQ(formulas->start(), (CellPos{1, 0}));
  // The texts are ordered by column although C2 comes first in the stream. A formula that cannot
  // be rendered leaves its error as its text, so the others in the sheet are kept. For B2 the
  // formula would begin at byte 20, and the record has 8.
  EXPECT_EQ(formulas->inner(),
            (std::vector<std::string>{
                "Unrecognised formula for cell (1, 0): Unrecognized { typ: \"ptg\", val: 57 }",
                "Unrecognised formula for cell (1, 1): Len { typ: \"formula\", expected: 20, "
                "found: 8 }",
                "A1"}));

  EXPECT_TRUE(xls->worksheet_range("Two")->value().is_empty());
  EXPECT_EQ(xls->worksheet_formula("Two")->value().inner(), (std::vector<std::string>{"One!$A$1"}));
  EXPECT_FALSE(xls->worksheet_range("Three"));
  auto all = xls->worksheets();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].first, "Two");
}

// A damaged sheet keeps its error for whoever asks for its cells; the workbook still opens and
// keeps its links and its other sheets.
TEST(XlsSheets, ASheetThatCannotBeReadDoesNotFailTheOpen) {
  const Bytes link = Biff().record(0x01AE, Le().u16(1).u16(5).u8(0).ascii("b.xls"));
  auto xls = open(workbook({{u"Bad", Biff().record(0x0203, Le().zeros(13))},
                            {u"Good", Biff().record(0x0205, cell(0, 0, Le().u16(0).u8(1).u8(0)))}},
                           link));
  ASSERT_TRUE(xls) << xls.error().display();
  EXPECT_EQ(xls->references().size(), 1u);
  EXPECT_EQ(xls->worksheet_range("Bad")->error().display(),
            "Invalid number length, expected 14 maximum, found 13");
  EXPECT_EQ(xls->worksheet_formula("Bad")->error().display(),
            "Invalid number length, expected 14 maximum, found 13");
  // Asking for the sheets together fails as soon as one of them holds an error.
  EXPECT_FALSE(xls->worksheets());
  EXPECT_EQ(xls->worksheet_range("Good")->value().inner(), (std::vector<DataType>{true}));

  // A sheet cut inside a record, and one whose position lies past the stream.
  Bytes cut = workbook({{u"Cut", Biff().record(0x0203, Le().zeros(14))}});
  // The last ten bytes are the four of the EOF record and six of the Number record's data, so 8 of
  // the 14 bytes it declares remain.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(open(cut)->worksheet_range("Cut")->error().display(), "End of stream 'record length'");
  auto past =
      open(Biff()
               .record(0x0809, Le().zeros(16))
               .record(0x0085,
                       Le().u32(0xFFFFFF).u16(0).bytes(test_support::short_string(u"Far", false)))
               .record(0x000A, {}));
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->worksheet_range("Far")->value().is_empty());

  // A sheet followed by one whose position lies far past the stream: the first still spans only
  // up to the stream's end, which bounds what its Dimensions record may reserve.
  const Bytes far_sheet = Biff().record(
      0x0085, Le().u32(0xFFFFFF00).u16(0).bytes(test_support::short_string(u"Far", true)));
  // The Dimensions record claims nearly 2^32 rows of 256 columns, about 2^40 cells, for a sheet
  // with a single cell. Reserving what it claims would exhaust memory.
  auto near = open(
      workbook({{u"Near", Biff()
                              .record(0x0200, Le().u32(0).u32(0xFFFFFFFF).u16(0).u16(256).u16(0))
                              .record(0x027E, cell(3, 4, Le().u16(0).u32(1u << 2 | 2)))}},
               far_sheet));
  ASSERT_TRUE(near) << near.error().display();
  // The range starts at its first cell, row 3 and column 4, not at A1, and so holds one value.
  EXPECT_EQ(near->worksheet_range("Near")->value().inner(), (std::vector<DataType>{DataType(1)}));
}

// Cells at opposite corners of the sheet: sparse at open, however many sheets; the whole
// 65536 x 256 block when asked.
TEST(XlsSheets, CornerCellsStaySparseUntilAskedFor) {
  const Bytes corners = Biff()
                            .record(0x0200, Le().u32(0).u32(65536).u16(0).u16(256).u16(0))
                            .record(0x027E, cell(0, 0, Le().u16(0).u32(1u << 2 | 2)))
                            .record(0x027E, cell(65535, 255, Le().u16(0).u32(2u << 2 | 2)));
  std::vector<std::pair<std::u16string, Bytes>> sheets;
  // i % 10 gives a digit and i / 10 a letter from A to T, so the 200 names differ and the first is
  // S0A.
  for (int i = 0; i < 200; ++i)
    sheets.emplace_back(u"S" + std::u16string(1, char16_t(u'0' + i % 10)) +
                            std::u16string(1, char16_t(u'A' + i / 10)),
                        corners);
  // Laid out in full, 200 sheets of 65536 x 256 would be over three billion cells, so the open has
  // to hold just the cells present.
  auto xls = open(workbook(sheets));
  ASSERT_TRUE(xls) << xls.error().display();
  auto range = *xls->worksheet_range("S0A");
  ASSERT_TRUE(range) << range.error().display();
  EXPECT_EQ(range->height(), 65536u);
  EXPECT_EQ(range->width(), 256u);
  EXPECT_EQ(*range->get({65535, 255}), DataType(2));
}

TEST(FuzzCorpus, ReplaysFormulaSeeds) {
  test_support::replay_corpus("formula", formula_fuzz_one_input);
}

// Writes the seed corpora: run with --gtest_also_run_disabled_tests to regenerate them.
TEST(FuzzCorpus, DISABLED_WriteSheetAndFormulaSeeds) {
  using test_support::write_seed;
  // Renders as SUM(SUM((1+C1))): the sum attribute wraps the parenthesised text, then the call
  // takes that as its one argument.
  write_seed("formula", "operators-and-calls",
             formula(cat({ptg_int(1), ptg_ref(0, 0xC002), Le().u8(0x03).u8(0x15),
                          Le().u8(0x19).u8(0x10).u16(0), Le().u8(0x22).u8(1).u16(4)})));
  write_seed("formula", "references-and-strings",
             formula(cat({Le().u8(0x3B).u16(0).u16(0).u16(1).u16(0).u16(1),
                          Le().u8(0x17).u8(2).u8(1).utf16(u"ab"), Le().u8(0x23).u32(1),
                          Le().u8(0x21).u16(1)})));
  // The 0x00BD record fills A2 and B2 with 1 and 2, since 6 is 1 << 2 | 2 and 10 is 2 << 2 | 2.
  // The formula is A1*2.
  const Bytes sheet =
      Biff()
          .record(0x0200, Le().u32(0).u32(2).u16(0).u16(3).u16(0))
          .record(0x0203, cell(0, 0, Le().u16(0).u64(0x3FF8000000000000)))
          .record(0x00BD, Le().u16(1).u16(0).u16(0).u32(6).u16(0).u32(10).u16(1))
          .record(0x0205, cell(0, 2, Le().u16(0).u8(0x2A).u8(1)))
          .record(0x00FD, cell(1, 2, Le().u16(0).u32(0)))
          .record(0x0006, cell(2, 0,
                               Le().zeros(16).bytes(
                                   formula(cat({ptg_ref(0, 0xC000), ptg_int(2), Le().u8(0x05)})))));
  // A table of one string, to which the label cell in both sheets refers by index 0.
  const Bytes sst = Biff().record(0x00FC, Le().u32(1).u32(1).u16(2).u8(0).ascii("hi"));
  write_seed("xls", "sheet-cells-and-formulas",
             write_cfb({{"Workbook", workbook({{u"Cells", sheet}, {u"More", sheet}}, sst)}}).bytes);
}

}  // namespace
}  // namespace workbook_reader
