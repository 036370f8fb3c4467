/*
 * Builds workbook streams byte by byte and checks what the reader makes of them: links, sheet
 * names, defined names and error messages. A record builder gives the data of one record,
 * globals() puts BOF and EOF around the records, and open_stream() wraps the stream in a compound
 * file and opens it. The layers below are also tested directly: RecordIter splits a stream into
 * records and their Continue fragments, FragmentCursor reads fields across those fragments, and
 * read_sst decodes the shared strings. Virtual paths and error texts need no workbook. The last
 * tests replay the fuzz corpora or write their seeds.
 */
#include "workbook_reader/xls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "unit/cfb_writer.h"
#include "unit/fuzz_corpus.h"
#include "workbook_reader/text.h"
#include "workbook_reader/virtual_path.h"
#include "xls/records.h"
#include "xls/sst.h"

// The fuzz targets' entry code, replayed over their corpora below.
#define LLVMFuzzerTestOneInput cfb_fuzz_one_input
#include "../../fuzz/cfb_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
// The second target defines the same entry point and so needs a name of its own. The #undef before
// it lets the macro be defined anew.
#define LLVMFuzzerTestOneInput xls_fuzz_one_input
#include "../../fuzz/xls_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::Biff;
using test_support::Bytes;
using test_support::Le;
using test_support::short_string;
using test_support::source_of;
using test_support::string_no_cch;
using test_support::write_cfb;

// Records of the workbook globals, field by field.
Bytes bof() { return Le().u16(0x0600).u16(0x0005).zeros(12); }
Bytes codepage(unsigned cp) { return Le().u16(cp); }
// The sheet position 0x1000 lies past the end of the short streams built with it, so the sheet
// opens empty and the tests look at its name.
Bytes bound_sheet(std::u16string_view name, bool two_byte = false) {
  return Le()
      .u32(0x1000)
      .u8(0 /* visible */)
      .u8(0 /* worksheet */)
      .bytes(short_string(name, two_byte));
}
// The count is in characters while the data is in bytes: with two_byte the path takes twice the
// count, after one byte that tells the width.
Bytes supbook(std::u16string_view path, bool two_byte = false) {
  return Le()
      .u16(1 /* ctab */)
      .u16(static_cast<unsigned>(path.size()))
      .bytes(string_no_cch(path, two_byte));
}
// Four bytes and no path. The count holds a marker instead of a length: 0x0401 stands for the
// workbook itself, 0x3A01 for add-in functions.
Bytes supbook_count(unsigned cch) { return Le().u16(3).u16(cch); }
// ExternSheet: entries of (supporting book, first sheet, last sheet).
Bytes extern_sheet(std::initializer_list<unsigned> first_sheets) {
  // An entry takes six bytes and names the same sheet as first and last, so a table of two entries
  // has 2 + 2 * 6 = 14 bytes.
  Le le;
  le.u16(static_cast<unsigned>(first_sheets.size()));
  for (unsigned first : first_sheets) le.u16(0).u16(first).u16(first);
  return le;
}
// Lbl: flags, shortcut, cch, cce, two reserved fields, four text counts, name, formula.
Bytes lbl(std::u16string_view name, const Bytes& rgce, bool two_byte = false) {
  // The fixed part has 14 bytes and holds the name's length in characters, in one byte, and the
  // formula's size in bytes. A reader finds the formula from them: for Rate in one-byte characters
  // it starts at 14 + 1 + 4 = 19, the 1 being the width byte.
  return Le()
      .u16(0)
      .u8(0)
      .u8(static_cast<unsigned>(name.size()))
      .u16(static_cast<unsigned>(rgce.size()))
      .u16(0)
      .u16(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .u8(0)
      .bytes(string_no_cch(name, two_byte))
      .bytes(rgce);
}
// Seven bytes. Row and column count from zero, so row 4 and column 2 are $C$5.
Bytes ref3d(unsigned ixti, unsigned row, unsigned column) {
  return Le().u8(0x3A).u16(ixti).u16(row).u16(column);
}
// Both rows come before both columns: (0, 0, 9, 0, 1) is $A$1:$B$10 on the sheet of entry 0.
Bytes area3d(unsigned ixti, unsigned r1, unsigned r2, unsigned c1, unsigned c2) {
  return Le().u8(0x3B).u16(ixti).u16(r1).u16(r2).u16(c1).u16(c2);
}

std::expected<Xls, XlsError> open_stream(const Bytes& stream, const char* name = "Workbook") {
  return Xls::open(source_of(write_cfb({{name, stream}}).bytes));
}

// Turns success into the word opened, so a table of cases can expect either outcome with one
// comparison.
std::string open_error(const Bytes& stream) {
  auto xls = open_stream(stream);
  return xls ? "opened" : xls.error().display();
}

// A stream of BOF, the given records, EOF.
Bytes globals(std::initializer_list<std::pair<std::uint16_t, Bytes>> records) {
  Biff biff;
  biff.record(0x0809, bof());
  for (const auto& [type, data] : records) biff.record(type, data);
  return biff.record(0x000A, {});
}

// References are decoded in the style of the platform, so expected paths are written with slashes
// and converted here on Windows.
std::string native(std::string posix) {
  if (kNativePathStyle == PathStyle::Windows) std::replace(posix.begin(), posix.end(), '/', '\\');
  return posix;
}

TEST(Xls, ReadsSheetsNamesAndLinksFromTheGlobals) {
  // The two external-sheet entries point to sheets 1 and 7, and the workbook has two sheets. Names
  // that go through entry 0 therefore get BC, and the one through entry 1 gets #REF!.
  const Bytes stream = globals({
      {0x0042, codepage(1200)},
      {0x0085, bound_sheet(u"A")},
      {0x0085, bound_sheet(std::u16string_view(u"B\0C", 3), true)},  // NULs leave sheet names
      {0x01AE, supbook_count(0x0401)},                               // the workbook itself
      {0x01AE, supbook(u"prices.xls")},
      {0x01AE, supbook(u"\x01\x01"
                       u"C\x03"
                       u"data\x03"
                       u"Q3.xls",
                       true)},
      {0x01AE, supbook(u"prices.xls")},
      {0x01AE, supbook_count(0x3A01)},                      // add-in functions
      {0x01AE, supbook(std::u16string_view(u"\0", 1))},     // names no file
      {0x01AE, supbook(u"\x01\x03\x03srv\x03s\x03x.xls")},  // a UNC path as WPS writes it
      {0x0017, extern_sheet({1, 7})},
      {0x0018, lbl(u"Rate", ref3d(0, 4, 2))},
      {0x0018, lbl(u"Table", area3d(0, 0, 9, 0, 1), true)},
      {0x0018, lbl(u"Gone", ref3d(1, 0, 0))},  // its external sheet names no sheet
  });
  Bytes with_tail = stream;
  with_tail = Biff{with_tail}.record(0x01AE, supbook(u"after-eof.xls"));  // not read
  auto xls = open_stream(with_tail);
  ASSERT_TRUE(xls) << xls.error().display();
  const std::vector<std::string> links(xls->references().begin(), xls->references().end());
  // Links keep the order of their records, and a path that occurs twice is listed twice. The
  // workbook itself, the add-in book and the book that names no file leave no entry.
  EXPECT_EQ(links, (std::vector<std::string>{"prices.xls", native("C:/data/Q3.xls"), "prices.xls",
                                             native("//srv/s/x.xls")}));
  EXPECT_EQ(xls->metadata().sheets, (std::vector<std::string>{"A", "BC"}));
  using Names = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(xls->metadata().names,
            (Names{{"Rate", "BC!$C$5"}, {"Table", "BC!$A$1:$B$10"}, {"Gone", "#REF!$A$1"}}));
}

// The text of a defined name comes from its first token. An empty formula, an unsupported token or
// one cut short is turned into a text of its own, and the workbook still opens.
TEST(Xls, DefinedNameTextsFromTheFirstToken) {
  struct Case {
    const char* name;
    Bytes rgce;
    // Without its two flag bits 0xC002 is column 2, written C. Column 27 is one past 26 and so
    // becomes AB.
    std::string text;
  } cases[] = {
      {"relative flags are not part of the column", ref3d(0, 4, 0xC002), "B!$C$5"},
      {"ref in value class", Le().u8(0x5A).u16(0).u16(0).u16(27), "B!$AB$1"},
      {"area in array class", Le().u8(0x7B).u16(0).u16(0).u16(1).u16(2).u16(3), "B!$C$1:$D$2"},
      {"index past the external-sheet table", ref3d(5, 4, 2), "#REF!$C$5"},
      {"reference error", Le().u8(0x3C).u16(0).u16(0).u16(0), "B!#REF!"},
      {"area error", Le().u8(0x7D).u16(0).zeros(8), "B!#REF!"},
      {"no formula", {}, "empty rgce"},
      {"other token", Le().u8(0x1E).u16(12), "Unsupported ptg: 1e"},
      {"token cut short", Le().u8(0x3A).u16(0), "#REF!"},
  };
  for (const auto& c : cases) {
    // Entry 0 of the external sheets leads to sheet 1, so a correct lookup gives B; using the
    // token's index directly as a sheet number would give A.
    auto xls = open_stream(globals({{0x0085, bound_sheet(u"A")},
                                    {0x0085, bound_sheet(u"B")},
                                    {0x0017, extern_sheet({1})},
                                    {0x0018, lbl(u"N", c.rgce)}}));
    ASSERT_TRUE(xls) << c.name << ": " << xls.error().display();
    EXPECT_EQ(xls->metadata().names.at(0).second, c.text) << c.name;
  }
}

TEST(Xls, ExternSheetReadAcrossItsContinueRecords) {
  // The table's second entry is split inside itself by the Continue record.
  const Bytes table = extern_sheet({0, 1});
  Biff biff;
  biff.record(0x0809, bof()).record(0x0085, bound_sheet(u"A")).record(0x0085, bound_sheet(u"B"));
  // Of the table's 14 bytes, the first ten hold the count, entry 0 and the book number of entry 1.
  // The sheet numbers of entry 1 are left to the Continue record.
  biff.continued(0x0017, Bytes(table.begin(), table.begin() + 10),
                 {Bytes(table.begin() + 10, table.end())});
  // The name goes through entry 1, the one that was split; a reader that stopped at the first
  // record's end could not resolve it.
  biff.record(0x0018, lbl(u"N", ref3d(1, 0, 0))).record(0x000A, {});
  auto xls = open_stream(biff);
  ASSERT_TRUE(xls) << xls.error().display();
  EXPECT_EQ(xls->metadata().names.at(0).second, "B!$A$1");
}

TEST(Xls, DefinedNameReadAcrossItsContinueRecords) {
  // The name is split after its first character, the formula after its first three bytes.
  const Bytes name = lbl(u"Rate", ref3d(0, 4, 2));
  const auto at = [&](std::size_t offset) {
    return name.begin() + static_cast<std::ptrdiff_t>(offset);
  };
  Biff biff;
  biff.record(0x0809, bof()).record(0x0085, bound_sheet(u"A")).record(0x0085, bound_sheet(u"B"));
  biff.record(0x0017, extern_sheet({1}));
  // Offset 16 is the 14 fixed bytes, the width byte and R; offset 22 adds ate and the formula
  // bytes 3A 00 00. The first fragment goes straight on with name characters, with no new width
  // byte, unlike a shared string that is continued.
  biff.continued(0x0018, Bytes(name.begin(), at(16)),
                 {Bytes(at(16), at(22)), Bytes(at(22), name.end())});
  biff.record(0x000A, {});
  auto xls = open_stream(biff);
  ASSERT_TRUE(xls) << xls.error().display();
  using Names = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(xls->metadata().names, (Names{{"Rate", "B!$C$5"}}));
}

TEST(Xls, WorkbookOrBookStream) {
  // The 200-byte record is passed over by the reader. It also makes the stream longer than two
  // 64-byte mini sectors, so entry 1 of the mini FAT, changed below, belongs to its chain.
  const Bytes stream = globals({{0x01AE, supbook(u"a.xls")}, {0x0031, Le().zeros(200)}});
  // Older writers name the stream "Book"; Crystal Reports spells it "BOOK".
  for (const char* name : {"Book", "BOOK", "WORKBOOK"}) {
    auto book = open_stream(stream, name);
    ASSERT_TRUE(book) << name << ": " << book.error().display();
    EXPECT_EQ(book->references().size(), 1u) << name;
  }
  auto neither = open_stream(stream, "Other");
  // Book is the name tried last, so it is the one the error gives.
  EXPECT_EQ(neither.error().display(), "Cfb error: Cannot find Book stream");
  EXPECT_EQ(neither.error().debug(), "Cfb(StreamNotFound(\"Book\"))");
  // A damaged "Workbook" with no "Book" beside it reports its own damage.
  auto image = write_cfb({{"Workbook", stream}});
  // Entry 1 now leads back to mini sector 0, so the chain goes round without reaching an end mark.
  // The reader has to notice this instead of looping, and must not replace the error by one about
  // Book.
  image.set_mini_fat(1, 0);
  EXPECT_EQ(Xls::open(source_of(image.bytes)).error().display(),
            "Cfb error: Sector chain in the mini FAT does not end");
  // A file that is no container at all.
  EXPECT_EQ(Xls::open(source_of(Bytes(600, std::byte{0x50}))).error().display(),
            "Cfb error: Invalid OLE signature (not an office document?)");
}

TEST(Xls, ProtectionAndEncryption) {
  // A nonzero value in the Protect record refuses the workbook, while the same record with 0 lets
  // it open.
  EXPECT_EQ(open_error(globals({{0x0012, Le().u16(1)}})), "Workbook is password protected");
  EXPECT_EQ(open_error(globals({{0x0012, Le().u16(0)}})), "opened");
  // An encrypted workbook: what follows FilePass is not plain records.
  EXPECT_EQ(open_error(globals({{0x002F, Le().u16(1).zeros(52)}, {0x01AE, supbook(u"x.xls")}})),
            "Workbook is password protected");
}

TEST(Xls, CodePages) {
  // The message gives the code page in hexadecimal, so 37 appears as 25.
  EXPECT_EQ(open_error(globals({{0x0042, codepage(37)}})), "Cfb error: Codepage 25 not found");
  // A single-byte code page decodes one-byte names.
  auto latin = open_stream(globals({{0x0042, codepage(1252)}, {0x0085, bound_sheet(u"Caf\x80")}}));
  ASSERT_TRUE(latin) << latin.error().display();
  // Byte 0x80 is the euro sign in code page 1252.
  EXPECT_EQ(latin->metadata().sheets.at(0), "Caf€");
  // A forced code page ignores CodePage records.
  auto forced =
      Xls::open(source_of(write_cfb({{"Workbook", globals({{0x0042, codepage(37)}})}}).bytes),
                XlsOptions{1200});
  // The stream names code page 37, which fails the open in the first case of this test.
  EXPECT_TRUE(forced);
}

TEST(Xls, RecordsTooShortForTheirFields) {
  struct Case {
    std::uint16_t type;
    Bytes data;
    // The expected length follows from the record's own counts. A supporting book with 9 two-byte
    // characters needs 4 + 1 + 18 = 23 bytes; a defined name with one character and a 7-byte
    // formula needs 14 + 1 + 1 + 7 = 23. For sheet records the lengths are those of the name part,
    // behind the first six bytes.
    std::string message;
  } cases[] = {
      {0x0012, Le().u8(1), "Invalid protect length, expected 2 maximum, found 1"},
      {0x0042, Le().u8(1), "Invalid codepage length, expected 2 maximum, found 1"},
      {0x0017, Le().u8(1), "Invalid extern sheet length, expected 2 maximum, found 1"},
      {0x0085, Le().u32(0).u8(0), "Invalid short string length, expected 2 maximum, found 0"},
      {0x0085, Le().u32(0).u16(0).u8(3),
       "Invalid short string length, expected 2 maximum, found 1"},
      {0x01AE, Le().u16(1).u8(5), "Invalid supbook length, expected 4 maximum, found 3"},
      {0x01AE, Le().u16(1).u16(9).u8(1).ascii("ab"),
       "Invalid supbook length, expected 23 maximum, found 7"},
      {0x0018, Le().zeros(10), "Invalid defined name length, expected 14 maximum, found 10"},
      {0x0018, Le().u16(0).u8(0).u8(4).u16(0).zeros(8).u8(0).ascii("ab"),
       "Invalid defined name length, expected 19 maximum, found 17"},
      {0x0018, Le().u16(0).u8(0).u8(1).u16(7).zeros(8).u8(0).ascii("N").u8(0x3A),
       "Invalid defined name length, expected 23 maximum, found 17"},
      {0x00FC, Le().u32(1).u16(1).u8(0), "Invalid sst length, expected 8 maximum, found 7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_error(globals({{c.type, c.data}})), c.message) << std::hex << c.type;
  // A sheet name shorter than its count takes the characters present.
  auto cut = open_stream(globals({{0x0085, Le().u32(0).u16(0).u8(9).u8(0).ascii("abc")}}));
  ASSERT_TRUE(cut);
  // The count says 9 and three characters are there. Unlike the cases above, this is no error.
  EXPECT_EQ(cut->metadata().sheets.at(0), "abc");
}

// Spans have no equality operator, so their bytes are compared as vectors.
Bytes copy_of(std::span<const std::byte> view) { return Bytes(view.begin(), view.end()); }

// The data of each fragment, in order.
std::vector<Bytes> fragments_of(const biff::Record& record) {
  // The record's own data is not among the fragments, so a record without Continue records gives
  // an empty list.
  std::vector<Bytes> out;
  auto fragments = record.fragments();
  for (auto fragment = fragments.next(); fragment; fragment = fragments.next())
    out.push_back(copy_of(*fragment));
  return out;
}

TEST(RecordIter, ContinueFragmentsAndStreamEnds) {
  const Bytes stream = Biff()
                           .continued(0x00FC, Le().u8(1), {Le().u8(2), {}, Le().u8(3).u8(4)})
                           .record(0x0085, Le().u8(5))
                           .record(0x003C, {});  // empty and last: a record of its own
  biff::RecordIter records(stream);
  auto first = records.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, biff::Record::Kind::Record);
  EXPECT_EQ(first->type, 0x00FC);
  EXPECT_EQ(copy_of(first->data), Bytes{std::byte{1}});
  // An empty fragment with more bytes after it is one of the record's fragments.
  EXPECT_EQ(fragments_of(*first), (std::vector<Bytes>{Le().u8(2), {}, Le().u8(3).u8(4)}));
  auto second = records.next();
  // The three Continue records were taken in with the first record, so the next call goes on
  // behind them.
  EXPECT_EQ(second->type, 0x0085);
  EXPECT_TRUE(fragments_of(*second).empty());
  EXPECT_EQ(records.next()->type, 0x003C);
  // The end is a successful result of its own kind, which keeps it apart from a stream cut inside
  // a record.
  EXPECT_EQ(records.next()->kind, biff::Record::Kind::End);
  EXPECT_EQ(records.next()->kind, biff::Record::Kind::End);  // and on every call after

  const struct {
    Bytes stream;
    std::string message;
  } cases[] = {
      {Biff().record(0x0809, bof()).v, "opened"},  // no EOF: the stream's end ends the globals
      {Le().bytes(Biff().record(0x0809, bof())).u16(0x0085),
       "End of stream 'record type and length'"},
      {Le().bytes(Biff().record(0x0809, bof())).u16(0x0085).u16(5).u8(0),
       "End of stream 'record length'"},
      {Le().bytes(Biff().record(0x00FC, Le().zeros(8))).u16(0x003C).u16(9).u8(1),
       "End of stream 'continue record length'"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_error(c.stream), c.message);
  // After an error the iterator has consumed nothing.
  const Bytes cut = Le().u16(0x0085).u16(5).u8(0);
  biff::RecordIter failing(cut);
  EXPECT_FALSE(failing.next());
  // The second call meets the same header again and repeats the error; it does not go on to report
  // the end.
  EXPECT_EQ(failing.next().error().debug(), "EoStream(\"record length\")");
}

// A record whose data, 01 02 03, goes on in three fragments: 04 05, an empty one, 06 07 08 09.
struct SplitRecord {
  // Members are initialised in the order they are declared, so the stream must stand before the
  // record read from it. The record refers to these bytes and is usable as long as they live.
  Bytes stream = Biff().continued(0x0017, Le().u8(1).u8(2).u8(3),
                                  {Le().u8(4).u8(5), {}, Le().u8(6).u8(7).u8(8).u8(9)});
  // The iterator is a temporary and gone after this line; the record remains usable because its
  // spans lead into the stream.
  biff::Record record = *biff::RecordIter(stream).next();
  // Tells a view from a copy: the bytes of a view lie within the stream's own memory.
  bool in_stream(std::span<const std::byte> view) const {
    return view.data() >= stream.data() &&
           view.data() + view.size() <= stream.data() + stream.size();
  }
};

TEST(FragmentCursor, FieldsReadWholeAcrossFragmentBoundaries) {
  SplitRecord split;
  biff::FragmentCursor cursor(split.record);
  // The data and its fragments count together: 3 + 2 + 0 + 4.
  EXPECT_EQ(cursor.size(), 9u);
  EXPECT_EQ(cursor.u16le(), 0x0201);
  // Byte 03 ends the data, 04 05 are the first fragment and 06 begins the third, lowest byte
  // first.
  EXPECT_EQ(cursor.u32le(), 0x06050403u);  // through the first and the empty fragment
  EXPECT_EQ(cursor.position(), 6u);
  EXPECT_EQ(cursor.remaining(), 3u);
  EXPECT_EQ(cursor.u16le(), 0x0807);
  EXPECT_EQ(cursor.u8(), 9);
  EXPECT_FALSE(cursor.failed());
  // Past the end: zeros, nothing consumed, and sticky.
  EXPECT_EQ(cursor.u8(), 0);
  // A field may hold zero as well, so failed() is what tells a read past the end from a real
  // value.
  EXPECT_TRUE(cursor.failed());
  EXPECT_EQ(cursor.position(), 9u);

  biff::FragmentCursor skipping(split.record);
  skipping.skip(8);
  EXPECT_EQ(skipping.u8(), 9);
  biff::FragmentCursor over(split.record);
  // One byte more than there is. The skip is refused as a whole and the position stays at 0.
  over.skip(10);
  EXPECT_TRUE(over.failed());
  EXPECT_EQ(over.position(), 0u);
  EXPECT_EQ(over.u16le(), 0);  // a read that would fit fails too, once failed

  // Over the data alone, the fragments are not read.
  biff::FragmentCursor data_only(split.record.data);
  // Built from a span instead of a record, the cursor knows nothing of the Continue fragments and
  // ends after three bytes.
  EXPECT_EQ(data_only.size(), 3u);
  EXPECT_EQ(data_only.u32le(), 0u);
  EXPECT_TRUE(data_only.failed());
}

TEST(FragmentCursor, BytesAreAViewInOneFragmentAndACopyAcrossThem) {
  SplitRecord split;
  biff::FragmentCursor cursor(split.record);
  std::vector<std::byte> scratch;
  cursor.skip(3);  // to the end of the data: the next bytes lie in the first fragment
  // The two bytes lie together in one fragment, so they are returned where they stand and scratch
  // stays unused.
  const auto view = cursor.bytes(2, scratch);
  EXPECT_EQ(copy_of(view), Le().u8(4).u8(5).v);
  EXPECT_TRUE(split.in_stream(view));
  EXPECT_TRUE(scratch.empty());

  biff::FragmentCursor across(split.record);
  across.skip(1);
  // Bytes 02 to 06 are spread over the data and two fragments, so they are joined in scratch and
  // the span points there. It is checked before scratch is passed on again, as a later call may
  // overwrite it.
  const auto copy = across.bytes(5, scratch);
  EXPECT_EQ(copy_of(copy), Le().u8(2).u8(3).u8(4).u8(5).u8(6).v);
  EXPECT_FALSE(split.in_stream(copy));
  EXPECT_EQ(across.position(), 6u);
  // Four bytes are asked for with three left: the result is empty, not a shorter piece.
  EXPECT_TRUE(across.bytes(4, scratch).empty());
  EXPECT_TRUE(across.failed());
}

TEST(FragmentCursor, NextFragmentPassesOverTheRestOfTheCurrentOne) {
  SplitRecord split;
  biff::FragmentCursor cursor(split.record);
  cursor.skip(3);
  // A cursor at the end of a fragment stays there until a read needs more: the next fragment
  // is the first one, not the one after it.
  EXPECT_TRUE(cursor.fragment_rest().empty());
  ASSERT_TRUE(cursor.next_fragment());
  EXPECT_EQ(copy_of(cursor.fragment_rest()), Le().u8(4).u8(5).v);
  cursor.skip(1);
  ASSERT_TRUE(cursor.next_fragment());  // the byte 05 is passed over
  // The byte passed over counts towards the position: 3 of data and 2 of the first fragment.
  EXPECT_EQ(cursor.position(), 5u);
  // The cursor now stands in the empty fragment, which next_fragment() does not skip.
  EXPECT_TRUE(cursor.fragment_rest().empty());
  ASSERT_TRUE(cursor.next_fragment());
  EXPECT_EQ(cursor.fragment_rest().size(), 4u);
  EXPECT_EQ(cursor.remaining(), 4u);
  cursor.skip(2);
  // Running out of fragments does not mark the cursor as failed, unlike a read past the end, so
  // the last two bytes can still be read.
  EXPECT_FALSE(cursor.next_fragment());  // none left: the cursor stays
  EXPECT_EQ(cursor.u16le(), 0x0908);
  EXPECT_FALSE(cursor.failed());
}

// SST records, with their Continue fragments.
struct SstCase {
  const char* name;
  Bytes first;
  // Data of the Continue records in order; an empty list puts the whole table in one record.
  std::vector<Bytes> fragments;
};

std::expected<std::vector<std::string>, XlsError> sst_of(const SstCase& c) {
  const Bytes stream = Biff().continued(0x00FC, c.first, c.fragments);
  auto record = biff::RecordIter(stream).next();
  // The strings are copies of their own, so they remain valid after the local stream is gone.
  return biff::read_sst(*record, *XlsEncoding::from_codepage(1200));
}

Bytes sst_header(std::int32_t unique) {
  // Writes the same number as the total and as the distinct count. The parameter is signed so that
  // a test can pass a negative one.
  return Le().u32(static_cast<std::uint32_t>(unique)).u32(static_cast<std::uint32_t>(unique));
}

TEST(Sst, StringsAcrossContinueRecords) {
  // A string starts with a 16-bit character count and a flag byte: 0x01 for two-byte characters,
  // 0x04 for a phonetic block, 0x08 for formatting runs. A two-byte run count and a four-byte
  // block size follow if flagged, then the characters, four bytes per run, and the block. Where a
  // Continue record cuts the characters, it begins with a new width flag, so abc in single bytes
  // can go on in two-byte characters. Runs and blocks go on without such a byte.
  const SstCase cases[] = {
      {"width switch at a fragment start",
       Le().bytes(sst_header(2)).u16(6).u8(0).ascii("abc"),
       {Le().u8(1).utf16(u"dé\u4E2D").u16(2).u8(0).ascii("ok")}},
      {"formatting runs split by a fragment",
       Le().bytes(sst_header(2)).u16(2).u8(0x08).u16(2).ascii("hi").u32(0x00010000),
       {Le().u32(0x00020003).u16(1).u8(1).utf16(u"z")}},
      {"phonetic block, then the next string",
       Le().bytes(sst_header(2))
           .u16(1)
           .u8(0x05)
           .u32(24)
           .utf16(u"\u6F22")
           .u16(1)
           .u16(20)
           .u16(0)
           .u16(0)
           .u16(1)
           .u16(2)
           .u16(2)
           .utf16(u"かん")
           .u16(0)
           .u16(0)
           .u16(2)
           .u16(2)
           .u8(0)
           .ascii("ok"),
       {}},
      {"phonetic block split by a fragment",
       Le().bytes(sst_header(2)).u16(1).u8(0x04).u32(16).ascii("x").u16(1).u16(12).u16(0),
       {Le().u16(0).u16(0).u16(0).u16(1).utf16(u"a"), Le().u16(2).u8(0).ascii("ok")}},
      // Excel for Mac declares 16 bytes where the block's counts (no run, no character) give
      // the 14 of its fixed part: the declared size is the one to step by.
      {"phonetic block longer than its counts",
       Le().bytes(sst_header(3)).u16(1).u8(0x04).u32(16).ascii("x").zeros(14).u16(0xFFFF),
       {Le().u16(2).u8(0).ascii("ok").u16(3).u8(0).ascii("end")}},
      {"phonetic block declared past the end of the table",
       Le().bytes(sst_header(1)).u16(1).u8(0x04).u32(40).ascii("a").zeros(8).u16(9).u16(0).u16(9),
       {}},
  };
  // Paired with the cases by position. A string expected after a run or block shows that the step
  // over it had the right length. In the last case the block's declared 40 bytes pass the end of
  // the table, and the one string, already decoded, is kept.
  const std::vector<std::vector<std::string>> expected = {
      {"abcdé中", "ok"}, {"hi", "z"}, {"漢", "ok"}, {"x", "ok"}, {"x", "ok", "end"}, {"a"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto strings = sst_of(cases[i]);
    ASSERT_TRUE(strings) << cases[i].name << ": " << strings.error().display();
    EXPECT_EQ(*strings, expected[i]) << cases[i].name;
  }
}

TEST(Sst, FailuresAndHostileCounts) {
  // Lengths count from the start of the string that fails: 3 bytes for its count and flags, 5 when
  // a run count follows. If the characters run out, the error is about dbcs instead; an empty
  // fragment ends the same way, as it has no width byte to give.
  const std::pair<SstCase, std::string> cases[] = {
      {{"count promises more strings", Le().bytes(sst_header(2)).u16(1).u8(0).ascii("a"), {}},
       "Invalid rick extended string length, expected 3 maximum, found 0"},
      {{"string header cut", Le().bytes(sst_header(1)).u16(1), {}},
       "Invalid rick extended string length, expected 3 maximum, found 2"},
      {{"run count cut", Le().bytes(sst_header(1)).u16(1).u8(0x08).u8(1), {}},
       "Invalid rick extended string length, expected 5 maximum, found 4"},
      {{"characters run out", Le().bytes(sst_header(1)).u16(5).u8(0).ascii("ab"), {}},
       "End of stream 'dbcs'"},
      {{"empty fragment where the flag byte stands",
        Le().bytes(sst_header(1)).u16(5).u8(0).ascii("ab"),
        {Bytes{}, Le().u8(0).ascii("cde")}},
       "End of stream 'dbcs'"},
      {{"runs run out", Le().bytes(sst_header(1)).u16(1).u8(0x08).u16(2).ascii("a").u32(0), {}},
       "Continued record too short while reading extended string"},
      // Millions of strings promised in a few bytes: the read fails at once, reserving nothing.
      {{"count far beyond the bytes",
        Le().bytes(sst_header(0x7FFFFFFF)).u16(1).u8(0).ascii("a"),
        {}},
       "Invalid rick extended string length, expected 3 maximum, found 0"},
  };
  for (const auto& [c, message] : cases) {
    auto strings = sst_of(c);
    ASSERT_FALSE(strings) << c.name;
    EXPECT_EQ(strings.error().display(), message) << c.name;
  }
  // A negative count gives an empty table, and is not taken as a huge unsigned number.
  EXPECT_EQ(
      sst_of({"negative count", Le().bytes(sst_header(-5)).u16(1).u8(0).ascii("a"), {}})->size(),
      0u);
  // Through the open, as the record stands in a workbook.
  EXPECT_EQ(
      open_error(globals({{0x00FC, Le().bytes(sst_header(3000000)).u16(1).u8(0).ascii("a")}})),
      "Invalid rick extended string length, expected 3 maximum, found 0");
}

TEST(VirtualPath, DecodesEachFormInBothStyles) {
  struct Case {
    // The literals are split because a hex escape takes in the hex digits behind it: \x01 directly
    // followed by C would be the single character 0x1C. In the paths, a leading U+0001 marks the
    // encoded form. After it, U+0001 introduces a drive letter or, with @, a server; U+0002 stands
    // for the drive's root, U+0003 for a separator and U+0004 for a parent directory.
    std::u16string path;
    std::string windows;
    // The style affects the separators that decoding puts in. Backslashes already in the text
    // stay, as the ..\shared case shows.
    std::string posix;
  } cases[] = {
      {u"prices.xls", "prices.xls", "prices.xls"},
      {u"..\\shared\\prices.xls", "..\\shared\\prices.xls", "..\\shared\\prices.xls"},
      {std::u16string(u"\0prices.xls", 11), "prices.xls", "prices.xls"},
      {u"\x01\x01"
       u"C\x03"
       u"data\x03"
       u"Q3.xls",
       "C:\\data\\Q3.xls", "C:/data/Q3.xls"},
      {u"\x01\x01"
       u"dQ3.xls",
       "d:\\Q3.xls", "d:/Q3.xls"},
      {u"\x01\x01@server\x03share\x03"
       u"f.xls",
       "\\\\server\\share\\f.xls", "//server/share/f.xls"},
      {u"\x01\x02"
       u"data\x03reports\x03Q3.xlsx",
       "\\data\\reports\\Q3.xlsx", "/data/reports/Q3.xlsx"},
      {u"\x01\x04shared\x03Rates.xls", "..\\shared\\Rates.xls", "../shared/Rates.xls"},
      {u"\x01\x04\x04"
       u"Rates.xls",
       "..\\..\\Rates.xls", "../../Rates.xls"},
      {u"\x01"
       u"sub\x03"
       u"f.xls",
       "sub\\f.xls", "sub/f.xls"},
      {u"\x01\x05\x13http://example.com/a/f.xls", "http://example.com/a/f.xls",
       "http://example.com/a/f.xls"},
      {u"\x01\x05\x09", "", ""},  // a count past the end
      {u"\x01\x06"
       u"Book.xlt",
       "<startup>\\Book.xlt", "<startup>/Book.xlt"},
      {u"\x01\x07"
       u"Book.xlt",
       "<alternate startup>\\Book.xlt", "<alternate startup>/Book.xlt"},
      {u"\x01\x08"
       u"lib.xla",
       "<library>\\lib.xla", "<library>/lib.xla"},
      {std::u16string(u"\x01\0\x02"
                      u"a\0.xls",
                      9),
       "\\a.xls", "/a.xls"},
      {u"\x01\x01", "", ""},
      {u"\x01\x01"
       u"7x.xls",
       "7x.xls", "7x.xls"},  // no drive letter after the mark
      // WPS: a network path as two separators, then the server and the share.
      {u"\x01\x03\x03server\x03share\x03"
       u"f.xls",
       "\\\\server\\share\\f.xls", "//server/share/f.xls"},
      // Without the mark U+0003 is still a separator: a DDE source, a relative path.
      {u"Excel\x03[Book1]Sheet1", "Excel\\[Book1]Sheet1", "Excel/[Book1]Sheet1"},
      {u"sub\x03"
       u"f.xls",
       "sub\\f.xls", "sub/f.xls"},
  };
  for (const auto& c : cases) {
    // The marks lie below 0x80, so each is still a single byte once the path is UTF-8.
    const std::string text = utf16_to_utf8(c.path);
    EXPECT_EQ(decode_virtual_path(text, PathStyle::Windows), c.windows) << c.windows;
    EXPECT_EQ(decode_virtual_path(text, PathStyle::Posix), c.posix) << c.posix;
  }
}

TEST(XlsError, Messages) {
  // An error that wraps another puts its own prefix in front, so an I/O error inside a VBA error
  // carries two. Codes are written in upper-case hexadecimal without padding: 255 is FF and 5 is
  // 0x5.
  const std::pair<XlsError, std::string> cases[] = {
      {IoError(IoError::UnexpectedEof{}), "I/O error: failed to fill whole buffer"},
      {CfbError(CfbError::EmptyRootDir{}), "Cfb error: Empty Root directory"},
      {VbaError(IoError::NotRegularFile{}), "Vba error: I/O error: Not a regular file"},
      {XlsError::StackLen{}, "Invalid stack length"},
      {XlsError::Unrecognized{"ptg", 5}, "Unrecognized ptg: 0x5"},
      {XlsError::Unrecognized{"ptg", 0xAB}, "Unrecognized ptg: 0xAB"},
      {XlsError::Password{}, "Workbook is password protected"},
      {XlsError::Len{"sst", 8, 3}, "Invalid sst length, expected 8 maximum, found 3"},
      {XlsError::ContinueRecordTooShort{},
       "Continued record too short while reading extended string"},
      {XlsError::EoStream{"dbcs"}, "End of stream 'dbcs'"},
      {XlsError::InvalidFormula{3}, "Invalid formula (stack size: 3)"},
      {XlsError::IfTab{255}, "Invalid iftab FF"},
      {XlsError::Etpg{0x1A}, "Invalid etpg 1A"},
      {XlsError::NoVba{}, "No VBA project"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.display(), message);
  EXPECT_EQ(XlsError(XlsError::Len{"sst", 8, 3}).debug(),
            "Len { typ: \"sst\", expected: 8, found: 3 }");
}

// Every file of the fuzz corpora, through the fuzz targets' own entry code.
TEST(FuzzCorpus, ReplaysCfbAndXlsSeeds) {
  test_support::replay_corpus("cfb", cfb_fuzz_one_input);
  test_support::replay_corpus("xls", xls_fuzz_one_input);
}

// Writes the seed corpora: run with --gtest_also_run_disabled_tests to regenerate them.
TEST(FuzzCorpus, DISABLED_WriteSeeds) {
  using test_support::write_seed;
  // Compound files keep streams shorter than 4096 bytes in mini sectors, so these 5000 bytes go
  // into regular sectors while hello goes into the mini stream.
  Bytes big(5000);
  // The pattern repeats after 251 bytes, which does not divide 512, so neighbouring sectors differ
  // in content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::byte>(i % 251);
  write_seed("cfb", "mini-and-regular-512",
             write_cfb({{"Tiny", Le().ascii("hello")}, {"Big", big}}).bytes);
  // The sector size is given as a power of two: 9 means 512 bytes here, and 12 means 4096 in the
  // seed below. The format version follows, then whether there is a DIFAT sector.
  write_seed("cfb", "difat-sector-512",
             write_cfb({{"A", Le().ascii("a")}, {"B", big}}, {9, 3, true}).bytes);
  write_seed("cfb", "version4-4096",
             write_cfb({{"Only", Le().ascii("small stream")}}, {12, 4, false}).bytes);

  // External-sheet entry 0 leads to sheet 1 and entry 1 to sheet 0, so Rate refers to the second
  // sheet and Area to Sheet1.
  const Bytes full = globals({
      {0x0042, codepage(1200)},
      {0x0085, bound_sheet(u"Sheet1")},
      {0x0085, bound_sheet(u"Données", true)},
      {0x01AE, supbook_count(0x0401)},
      {0x01AE, supbook(u"\x01\x01"
                       u"C\x03"
                       u"data\x03"
                       u"Q3.xls",
                       true)},
      {0x01AE, supbook(u"\x01\x04shared\x03Rates.xls")},
      {0x0017, extern_sheet({1, 0})},
      {0x0018, lbl(u"Rate", ref3d(0, 4, 2))},
      {0x0018, lbl(u"Area", area3d(1, 0, 9, 0, 1))},
      {0x00FC, Le().bytes(sst_header(2))
                   .u16(3)
                   .u8(0x0C)
                   .u16(1)
                   .u32(8)
                   .ascii("abc")
                   .u32(0)
                   .u16(0)
                   .u16(0)
                   .u16(0)
                   .u16(0)
                   .u16(0)
                   .u16(0)
                   .u16(0)
                   .u16(2)
                   .u8(1)
                   .utf16(u"\u4E2D\u6587")},
  });
  write_seed("xls", "globals-and-links", write_cfb({{"Workbook", full}}).bytes);
  Biff continued;
  continued.record(0x0809, bof());
  // Completes the six characters announced: abc took one byte each, and width byte 1 switches the
  // last three to two bytes.
  continued.continued(0x00FC, Le().bytes(sst_header(1)).u16(6).u8(0).ascii("abc"),
                      {Le().u8(1).utf16(u"def")});
  continued.record(0x01AE, supbook(u"plain.xls")).record(0x000A, {});
  // Stored as Book, so replaying this seed also covers a container without a Workbook stream.
  write_seed("xls", "sst-continue-book", write_cfb({{"Book", continued}}).bytes);
}

}  // namespace
}  // namespace workbook_reader
