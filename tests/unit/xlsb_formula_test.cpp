// The text of binary workbook formulas: token bytes in, formula text or error out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit/cfb_writer.h"
#include "unit/fuzz_corpus.h"
#include "workbook_reader/xlsb.h"
#include "xlsb/formula.h"

// The fuzz harness is compiled into this test under another entry point name, so that the corpus
// replay further down can call it as an ordinary function. The macro is undefined right after the
// include, which keeps the renaming from reaching later code.
#define LLVMFuzzerTestOneInput xlsb_formula_fuzz_one_input
#include "../../fuzz/xlsb_formula_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::Bytes;
using test_support::Le;

// Sheet tokens index this list from 0, so index 1 gives "Sheet Two!$C$5" and index 2, one past the
// end, gives "#REF!$C$5". The second name holds a space to pin down that sheet names are written
// without quotes.
const std::vector<std::string> kSheets = {"#ThisWorkbook", "Sheet Two"};
// Name tokens count from 1: index 2 is Tax, while 0 and 3 both fall outside and read as #REF!.
// Only the first string of a pair shows up in the expected texts, never its definition.
const std::vector<std::pair<std::string, std::string>> kNames = {{"Rate", "$A$1"},
                                                                 {"Tax", "Rate*2"}};

// Runs the parser on built tokens with the fixed sheet list. The names can be replaced, which the
// text limit test uses to get one very long name.
std::expected<std::string, XlsbError> render(
    const Bytes& tokens, std::span<const std::pair<std::string, std::string>> names = kNames) {
  // The builders produce std::byte while this call passes std::uint8_t, so the range is copied
  // through a cast pointer. Empty tokens give an empty range, which is a valid input and renders
  // as empty text.
  const std::vector<std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(tokens.data()),
      reinterpret_cast<const std::uint8_t*>(tokens.data()) + tokens.size());
  return xlsb::parse_formula(bytes, kSheets, names);
}

// Joins tokens in the given order, which is evaluation order: operands first, then the operator
// that takes them. For example, 1+2 is built as 1E 01 00, 1E 02 00, 03.
Bytes cat(std::initializer_list<Bytes> parts) {
  Le le;
  for (const auto& part : parts) le.bytes(part);
  return le;
}
Bytes ptg_int(unsigned v) { return Le().u8(0x1E).u16(v); }
// Stores the raw bits of the double, so NaN and the infinities reach the parser unchanged.
Bytes ptg_num(double v) { return Le().u8(0x1F).u64(std::bit_cast<std::uint64_t>(v)); }
// Row and column count from 0. The column field carries two flags above its low 14 bits: 0x4000
// makes the column relative and 0x8000 the row. Thus row 0 with 0x4001 is B$1, with 0x8001 is $B1
// and with 0xC001 is B1.
Bytes ptg_ref(std::uint32_t row, unsigned column, unsigned ptg = 0x24) {
  return Le().u8(ptg).u32(row).u16(column);
}
// Both rows come before both columns, so (0, 9, 0, 1) is $A$1:$B$10 and not two row and column
// pairs.
Bytes ptg_area(std::uint32_t r1, std::uint32_t r2, unsigned c1, unsigned c2) {
  return Le().u8(0x25).u32(r1).u32(r2).u16(c1).u16(c2);
}
// The count is in 16-bit units, not bytes, so chars must have an even size. With an odd size the
// division would round down and the last byte would be read as the next token.
Bytes ptg_str(const Bytes& chars) {
  return Le().u8(0x17).u16(static_cast<unsigned>(chars.size() / 2)).bytes(chars);
}
// Puts the length in bytes before the nested tokens. The field has 16 bits, so the content must
// stay within 65535 bytes.
Bytes mem_func(const Bytes& tokens, unsigned ptg = 0x29) {
  return Le().u8(ptg).u16(static_cast<unsigned>(tokens.size())).bytes(tokens);
}
Bytes op(unsigned ptg) { return Le().u8(ptg); }

// Parentheses appear only where token 0x15 asks for them: 1, 2, 3, 05, 04 becomes 1-2*3 because
// the product is joined first. Token 0x22 carries its own argument count, whereas 0x21 has only a
// function number and the count follows from that. The choose attribute is followed by 2 * (count
// + 1) bytes, so count 2 takes 4 + 6 = 10 bytes; skipping a wrong number would misread the integer
// after it.
TEST(XlsbFormula, TextsOfTokens) {
  struct Case {
    const char* name;
    Bytes tokens;
    const char* text;
  } cases[] = {
      {"empty", {}, ""},
      {"sum", cat({ptg_int(1), ptg_int(2), op(0x03)}), "1+2"},
      {"parenthesised", cat({ptg_int(1), ptg_int(2), op(0x03), op(0x15)}), "(1+2)"},
      {"percent", cat({ptg_int(1), ptg_int(2), op(0x03), op(0x15), op(0x14)}), "(1+2)%"},
      {"greater or equal", cat({ptg_int(1), ptg_int(2), op(0x0C)}), "1>=2"},
      {"greater", cat({ptg_int(1), ptg_int(2), op(0x0D)}), "1>2"},
      {"signs", cat({ptg_int(5), op(0x13), op(0x12)}), "+-5"},
      {"right-nested", cat({ptg_int(1), ptg_int(2), ptg_int(3), op(0x05), op(0x04)}), "1-2*3"},
      {"intersection and union",
       cat({ptg_ref(0, 0), ptg_ref(1, 1), op(0x0F), ptg_ref(2, 2), op(0x10)}), "$A$1 $B$2,$C$3"},
      {"absolute ref", ptg_ref(0, 0x0000), "$A$1"},
      {"relative column", ptg_ref(0, 0x4001), "B$1"},
      {"relative row", ptg_ref(0, 0x8001), "$B1"},
      {"relative ref", ptg_ref(0, 0xC001), "B1"},
      {"ref in array class, last row and column", ptg_ref(1048575, 0xC000 | 16383, 0x64),
       "XFD1048576"},
      {"largest row", ptg_ref(0xFFFFFFFF, 0), "$A$4294967296"},
      {"area", ptg_area(0, 9, 0, 1), "$A$1:$B$10"},
      {"area ignores relative bits", ptg_area(0, 9, 0xC000, 0x4001), "$A$1:$B$10"},
      {"ref3d", Le().u8(0x3A).u16(0).u32(0).u16(0xC000), "#ThisWorkbook!$A$1"},
      {"ref3d, name with a space", Le().u8(0x5A).u16(1).u32(4).u16(2), "Sheet Two!$C$5"},
      {"ref3d, no such sheet", Le().u8(0x7A).u16(2).u32(4).u16(2), "#REF!$C$5"},
      {"area3d", Le().u8(0x3B).u16(1).u32(0).u32(1).u16(0).u16(1), "Sheet Two!$A$1:$B$2"},
      {"ref err 3d", Le().u8(0x3C).u16(0).zeros(6), "#ThisWorkbook!#REF!"},
      {"area err 3d", Le().u8(0x7D).u16(1).zeros(12), "Sheet Two!#REF!"},
      {"ref err", Le().u8(0x2A).zeros(6), "#REF!"},
      {"area err", Le().u8(0x6B).zeros(12), "#REF!"},
      {"funcvar sum", cat({ptg_int(1), ptg_int(2), Le().u8(0x22).u8(2).u16(4)}), "SUM(1,2)"},
      {"funcvar without arguments", Le().u8(0x22).u8(0).u16(4), "SUM()"},
      {"func round", cat({ptg_int(1), ptg_int(2), Le().u8(0x41).u16(27)}), "ROUND(1,2)"},
      {"func pi", Le().u8(0x61).u16(19), "PI()"},
      {"call in an expression",
       cat({ptg_int(3), ptg_int(1), ptg_int(2), Le().u8(0x42).u8(2).u16(6), op(0x05)}),
       "3*MIN(1,2)"},
      {"attr sum", cat({ptg_area(0, 1, 0, 1), Le().u8(0x19).u8(0x10).u16(0)}), "SUM($A$1:$B$2)"},
      {"attr space, if, goto, volatile, iferror",
       cat({Le().u8(0x19).u8(0x40).u16(0x0100), ptg_int(1), Le().u8(0x19).u8(0x02).u16(3),
            Le().u8(0x19).u8(0x08).u16(0), Le().u8(0x19).u8(0x01).u16(0),
            Le().u8(0x19).u8(0x80).u16(4), Le().u8(0x19).u8(0x41).u16(0),
            Le().u8(0x19).u8(0x20).u16(0), Le().u8(0x19).u8(0x21).u16(0)}),
       "1"},
      {"attr choose, count 2 occupies 10 bytes",
       cat({ptg_int(1), Le().u8(0x19).u8(0x04).u16(2).zeros(6), ptg_int(2),
            Le().u8(0x22).u8(2).u16(100)}),
       "CHOOSE(1,2)"},
      {"attr choose, count 3 occupies 12 bytes",
       cat({ptg_int(1), Le().u8(0x19).u8(0x04).u16(3).zeros(8), ptg_int(2),
            Le().u8(0x22).u8(2).u16(100)}),
       "CHOOSE(1,2)"},
      {"string", ptg_str(Le().utf16(u"a\"b")), "\"a\"b\""},
      {"empty string", ptg_str({}), "\"\""},
      {"string, then a token", cat({ptg_str(Le().utf16(u"\u00e9\u4e2d")), ptg_int(7), op(0x08)}),
       "\"\u00e9\u4e2d\"&7"},
      {"string, surrogate pair and a lone one", ptg_str(Le().u16(0xD83D).u16(0xDE00).u16(0xD800)),
       "\"\U0001F600\uFFFD\""},
      {"string, little-endian mark dropped", ptg_str(Le().u8(0xFF).u8(0xFE).u8(0x41).u8(0)),
       "\"A\""},
      {"string, big-endian mark", ptg_str(Le().u8(0xFE).u8(0xFF).u8(0).u8(0x42)), "\"B\""},
      {"string, UTF-8 mark", ptg_str(Le().u8(0xEF).u8(0xBB).u8(0xBF).ascii("x")), "\"x\""},
      {"whole number", ptg_num(2), "2"},
      {"fractions", cat({ptg_num(0.5), ptg_num(1234567.25), op(0x03)}), "0.5+1234567.25"},
      {"small number, no exponent", ptg_num(0.0000001), "0.0000001"},
      {"large number, no exponent", ptg_num(1e21), "1000000000000000000000"},
      {"not a number", ptg_num(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {"infinities",
       cat({ptg_num(std::numeric_limits<double>::infinity()),
            ptg_num(-std::numeric_limits<double>::infinity()), op(0x0E)}),
       "inf<>-inf"},
      {"booleans", cat({Le().u8(0x1D).u8(0), Le().u8(0x1D).u8(5), op(0x0B)}), "FALSE=TRUE"},
      {"getting data", Le().u8(0x1C).u8(0x2B), "#GETTING_DATA"},
      {"errors", cat({Le().u8(0x1C).u8(0x2A), Le().u8(0x1C).u8(0x07), op(0x09)}), "#N/A<#DIV/0!"},
      {"defined names", cat({Le().u8(0x23).u32(2), Le().u8(0x43).u32(1), op(0x0A)}), "Tax<=Rate"},
      {"name index 0 or later", cat({Le().u8(0x23).u32(0), Le().u8(0x63).u32(3), op(0x10)}),
       "#REF!,#REF!"},
      {"external name", Le().u8(0x39).u16(1).u32(7), "EXTERNAL_WB_NAME"},
      {"missing argument", cat({ptg_int(1), op(0x16), Le().u8(0x22).u8(2).u16(4)}), "SUM(1,)"},
      {"shared formula and array write nothing",
       cat({Le().u8(0x01).u32(0), Le().u8(0x60).zeros(14), op(0x03)}), "+"},
      {"table reference and pivot name write nothing",
       cat({Le().u8(0x18).u8(0x19).zeros(12), Le().u8(0x18).u8(0x1D).zeros(4), op(0x08)}), "&"},
      {"nested formula",
       cat({mem_func(cat({ptg_ref(0, 0), ptg_ref(1, 1), op(0x11)})), ptg_int(2), op(0x05)}),
       "$A$1:$B$2*2"},
      {"nested formula, empty", mem_func({}, 0x49), ""},
      {"nested formulas in a call",
       cat({mem_func(mem_func(ptg_int(1)), 0x69), mem_func(ptg_int(2)),
            Le().u8(0x22).u8(2).u16(4)}),
       "SUM(1,2)"},
  };
  for (const auto& c : cases) {
    // The result is checked before it is dereferenced, since reading the text of a failed result
    // is undefined. A failure here ends the test, while a wrong text below lets the later cases
    // run.
    const auto text = render(c.tokens);
    ASSERT_TRUE(text) << c.name << ": " << text.error().debug();
    EXPECT_EQ(*text, c.text) << c.name;
  }
}

// StackLen covers both an operator that lacks operands and a formula that ends with more than one.
// A token cut short reports its own number as Ptg, just as an unknown one does, and the number is
// the raw byte with its class, so 0x46 gives 70. In "token past its nested formula" the nest holds
// 1E 01, and the 00 behind it would complete the integer 1 if the inner end were ignored.
TEST(XlsbFormula, Failures) {
  struct Case {
    const char* name;
    Bytes tokens;
    const char* debug;
  } cases[] = {
      {"operator alone", op(0x03), "StackLen"},
      {"two operands", cat({ptg_int(1), ptg_int(2)}), "StackLen"},
      {"plus alone", op(0x12), "StackLen"},
      {"minus alone", op(0x13), "StackLen"},
      {"paren alone", op(0x15), "StackLen"},
      {"attr sum alone", Le().u8(0x19).u8(0x10).u16(0), "StackLen"},
      {"func short of arguments", cat({ptg_int(1), Le().u8(0x21).u16(1)}), "StackLen"},
      {"funcvar short of arguments", cat({ptg_int(1), Le().u8(0x22).u8(2).u16(4)}), "StackLen"},
      {"operator on one operand leaves none", cat({ptg_int(1), op(0x03)}), "StackLen"},
      {"extended subtype", Le().u8(0x18).u8(0x1A).zeros(12), "Etpg(26)"},
      {"attribute", Le().u8(0x19).u8(0x03).u16(0), "Etpg(3)"},
      {"func number", Le().u8(0x21).u16(485), "IfTab(485)"},
      {"funcvar number", cat({ptg_int(1), Le().u8(0x22).u8(1).u16(0xFFFF)}), "IfTab(65535)"},
      {"error code", Le().u8(0x1C).u8(0x01), "BErr(1)"},
      {"unknown token", op(0x02), "Ptg(2)"},
      {"unknown tokens in their classes", op(0x46), "Ptg(70)"},
      {"beyond the classes", op(0x7E), "Ptg(126)"},
      {"high token", op(0xA4), "Ptg(164)"},
      // Tokens cut short by the end of the formula.
      {"int cut", Le().u8(0x1E).u8(1), "Ptg(30)"},
      {"number cut", Le().u8(0x1F).u32(0), "Ptg(31)"},
      {"ref cut", cat({ptg_int(1), Le().u8(0x24).u32(0)}), "Ptg(36)"},
      {"area3d cut", Le().u8(0x3B).u16(0).zeros(11), "Ptg(59)"},
      {"string cut", Le().u8(0x17).u16(3).u16('a'), "Ptg(23)"},
      {"string without its count", Le().u8(0x17).u8(1), "Ptg(23)"},
      {"extended without its subtype", Le().u8(0x18), "Ptg(24)"},
      {"extended cut", Le().u8(0x18).u8(0x19).zeros(11), "Ptg(24)"},
      {"attr without its subtype", Le().u8(0x19), "Ptg(25)"},
      {"choose table cut", Le().u8(0x19).u8(0x04).u16(3).u16(0), "Ptg(25)"},
      {"nested formula past the tokens", Le().u8(0x29).u16(4).bytes(ptg_int(1)), "Ptg(41)"},
      // A nested formula is a formula of its own: its tokens stop at its end and its operators
      // do not reach the operands before it.
      {"token past its nested formula", cat({mem_func(Le().u8(0x1E).u8(1)), op(0x00)}), "Ptg(30)"},
      {"nested operator without its operands", cat({ptg_int(1), mem_func(op(0x03))}), "StackLen"},
      {"nested formula of two operands", mem_func(cat({ptg_int(1), ptg_int(2)})), "StackLen"},
      {"failure in a nested formula", mem_func(mem_func(Le().u8(0x1C).u8(0x03))), "BErr(3)"},
  };
  for (const auto& c : cases) {
    const auto text = render(c.tokens);
    // Asking a successful result for its error is undefined, so an unexpected text stops the test
    // here and is printed.
    ASSERT_FALSE(text) << c.name << ": " << *text;
    EXPECT_EQ(text.error().debug(), c.debug) << c.name;
  }
}

// The display form writes numbers in upper-case hexadecimal, while the debug form used by the
// other tests writes them in decimal: function 485 is 1E5 here and IfTab(485) there.
TEST(XlsbFormula, ErrorMessages) {
  EXPECT_EQ(XlsbError(XlsbError::StackLen{}).display(), "Invalid stack length");
  EXPECT_EQ(XlsbError(XlsbError::Etpg{0x1A}).display(), "Unsupported etpg 1A");
  EXPECT_EQ(XlsbError(XlsbError::IfTab{485}).display(), "Unsupported iftab 1E5");
  EXPECT_EQ(XlsbError(XlsbError::BErr{0x2C}).display(), "Unsupported BErr 2C");
  EXPECT_EQ(render(op(0x02)).error().display(), "Unsupported Ptf 2");
}

// 10,000 PtgMemFunc, each holding the next: read without a call per level.
TEST(XlsbFormula, DeepNestingDoesNotRecurse) {
  Bytes tokens = ptg_int(7);
  // Each level adds 3 bytes around the 3-byte integer, ending at 30003, which still fits the
  // 16-bit length of the outermost token.
  for (int depth = 0; depth < 10000; ++depth) tokens = mem_func(tokens);
  EXPECT_EQ(render(tokens), "7");
  tokens = op(0x03);
  // The same depth again with a failure in the innermost formula, so the error has to come out
  // through all the levels too.
  for (int depth = 0; depth < 10000; ++depth) tokens = mem_func(tokens);
  EXPECT_EQ(render(tokens).error().debug(), "StackLen");
}

// Signs and parentheses put before an operand link pieces instead of moving its text.
TEST(XlsbFormula, LongFormulasRenderInLinearTime) {
  Le tokens;
  tokens.bytes(ptg_int(1));
  // Even steps put a minus before the text and odd steps wrap it in parentheses, so each pair
  // turns x into (-x) and adds three characters. The last step is odd, which is why the text opens
  // with a parenthesis.
  for (int i = 0; i < 10000; ++i) tokens.u8(i % 2 == 0 ? 0x13 : 0x15);
  // The clock starts once the tokens are built, so that building them is not counted. A steady
  // clock is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  const auto text = render(tokens);
  ASSERT_TRUE(text) << text.error().debug();
  // The digit plus 5000 pairs of three characters gives 15001.
  EXPECT_EQ(text->size(), 1 + 5000 * 3u);
  EXPECT_TRUE(text->starts_with("(-(-(-")) << text->substr(0, 10);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A defined name of a few bytes can write thousands, and a formula of megabytes can pile up
// operands: both stop at a bound, orderly.
TEST(XlsbFormula, TextBoundedByItsLimit) {
  // The name has 255 characters but costs only 5 token bytes per use, so short input grows into
  // long text.
  const std::vector<std::pair<std::string, std::string>> names = {{std::string(255, 'n'), "1"}};
  // The first name, then `count` more, each joined to the ones before it.
  auto names_joined = [](int count) {
    Le tokens;
    tokens.u8(0x23).u32(1);
    // Each round pushes the name and at once joins it with a plus, so at most two operands are
    // waiting and the text length is what reaches the bound, not the operand count.
    for (int i = 0; i < count; ++i) tokens.u8(0x23).u32(1).u8(0x03);
    return Bytes(tokens);
  };
  const auto text = render(names_joined(100), names);
  ASSERT_TRUE(text) << text.error().debug();
  // 101 names of 255 characters and 100 plus signs make 25855 characters, which is accepted.
  EXPECT_EQ(text->size(), 101u * 255 + 100);
  // 201 names and 200 plus signs would make 51455 characters. The error carries 35, which is 0x23,
  // the name token at which reading stopped.
  EXPECT_EQ(render(names_joined(200), names).error().debug(), "Ptg(35)");
  // Operands without text are bounded by their number.
  EXPECT_EQ(render(Bytes(40000, std::byte{0x16})).error().debug(), "Ptg(22)");
  // 30000 missing arguments stay under the operand bound, so reading reaches the end and fails
  // only because more than one operand is left. With 40000 the bound is hit during reading and the
  // token itself, 0x16 or 22, is reported.
  EXPECT_EQ(render(Bytes(30000, std::byte{0x16})).error().debug(), "StackLen");
}

// The corpus name is also the directory that the seed writer below fills, so the two must change
// together.
TEST(FuzzCorpus, ReplaysXlsbFormulaSeeds) {
  test_support::replay_corpus("xlsb_formula", xlsb_formula_fuzz_one_input);
}

// Writes the seed corpus: run with --gtest_also_run_disabled_tests to regenerate it.
TEST(FuzzCorpus, DISABLED_WriteXlsbFormulaSeeds) {
  // Opening the stream truncates an existing file, so a rerun replaces the seeds of the same name
  // and leaves other files in the directory alone.
  auto write_seed = [](const char* name, const Bytes& bytes) {
    const std::filesystem::path corpus =
        std::filesystem::path(QUORVINE_FUZZ_CORPUS) / "xlsb_formula";
    std::filesystem::create_directories(corpus);
    // Binary mode keeps byte 0x0A from being translated on platforms that do so. The stream is a
    // temporary, so the file is flushed and closed at the end of the statement.
    std::ofstream(corpus / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  // Renders as -SUM(SUM((1+C1)))*0.5. The choose attribute near the end has count 1 and therefore
  // 4 table bytes, and it adds nothing to the text.
  write_seed("operators-and-calls",
             cat({ptg_int(1), ptg_ref(0, 0xC002), op(0x03), op(0x15), Le().u8(0x19).u8(0x10).u16(0),
                  Le().u8(0x22).u8(1).u16(4), ptg_num(0.5), op(0x05),
                  Le().u8(0x19).u8(0x04).u16(1).zeros(4), op(0x13)}));
  // Five operands of different kinds come before a call of function 1, which the failure cases
  // show to need more than one argument.
  write_seed("references-and-strings",
             cat({Le().u8(0x3B).u16(1).u32(0).u32(1).u16(0).u16(1), ptg_str(Le().utf16(u"ab")),
                  Le().u8(0x23).u32(1), Le().u8(0x39).zeros(6), Le().u8(0x3C).u16(0).zeros(6),
                  Le().u8(0x21).u16(1)}));
  // The inner nest yields $A$1:$B$2, the outer one extends it to $A$1:$B$2:2, and the table
  // reference adds an empty operand so that the final union has two.
  write_seed("nested", cat({mem_func(cat({mem_func(ptg_area(0, 1, 0, 1)), ptg_int(2), op(0x11)})),
                            Le().u8(0x18).u8(0x19).zeros(12), op(0x10)}));
}

}  // namespace
}  // namespace workbook_reader
