/*
 * Builds binary workbooks byte by byte in memory and checks how they are decoded, first one record
 * at a time and then through a whole open. The record tests put raw bytes behind a SpanStream,
 * often in small chunks, and drive a RecordIter over it, whose calls must follow the order type,
 * then size and body. The workbook tests pack record parts into a zip with ZipWriter and compare
 * the sheets, part paths, names, strings and error texts that Xlsb::open gives. The last ones go
 * through open_workbook_auto and replay the fuzz corpora with the fuzz targets' own entry code.
 */
#include "workbook_reader/xlsb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/fuzz_corpus.h"
#include "unit/xlsb_writer.h"
#include "unit/zip_writer.h"
#include "workbook_reader/sheets.h"
#include "xlsb/records.h"

// The fuzz targets' entry code, replayed over their corpora below.
#define LLVMFuzzerTestOneInput XlsbFuzzOneInput
#include "../fuzz/xlsb_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
// Both fuzz sources define the same entry function, so each is included under its own macro name.
// With one shared name the two definitions would collide in this translation unit.
#define LLVMFuzzerTestOneInput XlsbRecordsFuzzOneInput
#include "../fuzz/xlsb_records_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using namespace std::string_literals;

using test_support::ZipWriter;
using xlsb::Record;
using xlsb::RecordIter;
using xlsb::SkipBlock;

using test_support::wide;
using test_support::xlsb_name;
using test_support::xlsb_record;
using test_support::xlsb_shared_strings;
using test_support::xlsb_sheet;
using test_support::xlsb_workbook_part;

// Four bytes, lowest first: 0x016A becomes 6A 01 00 00.
std::string u32(std::uint32_t value) { return test_support::u32_bytes(value); }

// Copies the characters, so callers may pass a temporary string. The tests keep the returned
// vector in a local variable for as long as a stream reads from it.
std::vector<std::byte> bytes_of(std::string_view text) {
  const auto* p = reinterpret_cast<const std::byte*>(text.data());
  return {p, p + text.size()};
}

// Takes the length from the span and not from a terminator, so zero bytes inside a body survive
// into the string.
std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Puts the count 0xFFFFFFFF where xlsb_sheet writes the length of the relationship id, and goes on
// with the name at once: the marker stands for an absent id and has no characters behind it.
std::string sheet_without_id(std::string_view name) {
  return xlsb_record(0x009C, std::string(8, '\0') + u32(0xFFFFFFFF) + wide(name));
}
// The body is a count followed by 12 bytes per entry: a zero, then the same sheet index twice, as
// first and last sheet. Two entries give 4 + 2 * 12 = 28 bytes. Negative indexes go through the
// unsigned cast, so -2 is stored as FE FF FF FF.
std::string extern_sheet(const std::vector<std::int32_t>& first_sheets) {
  std::string body = u32(static_cast<std::uint32_t>(first_sheets.size()));
  for (const std::int32_t first : first_sheets)
    body +=
        u32(0) + u32(static_cast<std::uint32_t>(first)) + u32(static_cast<std::uint32_t>(first));
  return xlsb_record(0x016A, body);
}

// Inserts the markup as it stands, without escaping or checking it, which lets the failure cases
// pass in malformed elements.
std::string relationships(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         inside + "</Relationships>";
}
// Neither argument is escaped, so a target holding an ampersand has to arrive already written as
// an entity.
std::string relationship(std::string_view id, std::string_view target) {
  return "<Relationship Id=\"" + std::string(id) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "worksheet\" Target=\"" +
         std::string(target) + "\"/>";
}

std::expected<Xlsb, XlsbError> open(const ZipWriter& writer) { return Xlsb::open(writer.source()); }
// The package holds the workbook part alone. Tests that use it therefore also rely on the shared
// strings and the relationships being optional.
std::expected<Xlsb, XlsbError> open_workbook_part(const std::string& part) {
  return open(ZipWriter().deflated("xl/workbook.bin", part));
}

// --- The record stream ---

struct RecordCase {
  const char* name;
  std::string bytes;
  // The type expected after decoding, with the continuation bits taken out.
  std::uint16_t type;
  // The expected body length, without the bytes that encode type and size.
  std::size_t size;
};

// Each type or size byte carries seven bits, lowest group first, and its top bit asks for another
// byte. A type has at most two bytes and a size at most four, so the top bit of the last permitted
// byte must not pull in one more.
TEST(XlsbRecords, TypeAndSizeEncodings) {
  // 9C 01 decodes as 0x1C + (1 << 7) = 0x9C, EA 02 as 0x6A + (2 << 7) = 0x16A, and the size C8 01
  // as 0x48 + (1 << 7) = 200. Literals are split after some escapes because a hex escape takes in
  // every hex digit that follows: "\x05abcde" in one piece would be a single escape.
  const RecordCase cases[] = {
      {"one-byte type", "\x27\x00"s, 0x0027, 0},
      {"two-byte type",
       "\x9C\x01\x05"
       "abcde",
       0x009C, 5},
      {"type 0x016A", "\xEA\x02\x00"s, 0x016A, 0},
      {"second type byte's bit 7 is ignored", "\x81\x81\x01z", 0x0081, 1},
      {"two-byte size", std::string("\x13\xC8\x01") + std::string(200, 'x'), 0x0013, 200},
      {"fourth size byte's bit 7 is ignored", std::string("\x13\x80\x80\x80\x80", 5), 0x0013, 0},
  };
  for (const RecordCase& c : cases) {
    const auto bytes = bytes_of(c.bytes + "\x01\x00");  // a record of type 1 after it
    SpanStream stream(bytes);
    RecordIter records(stream);
    std::vector<std::byte> buffer;
    // The type has to be read before fill_buffer is called, which carries on from the size that
    // follows it.
    const auto type = records.read_type();
    ASSERT_TRUE(type) << c.name;
    EXPECT_EQ(*type, c.type) << c.name;
    const auto size = records.fill_buffer(buffer);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(*size, c.size) << c.name;
    EXPECT_EQ(records.read_type(), 1) << c.name << ": the next record starts after the body";
  }
}

// One buffer serves many records, so the returned count is what tells how long a body is. The
// buffer's own size reflects the largest need so far.
TEST(XlsbRecords, BuffersGrowToTheBodyAndNeverShrink) {
  const auto bytes = bytes_of(xlsb_record(1, std::string(2000, 'a')) +
                              xlsb_record(2, std::string(10, 'b')) + xlsb_record(3, ""));
  SpanStream stream(bytes, 300);  // bodies span chunks
  RecordIter records(stream);
  // 1024 lies between the two bodies: the first, with 2000 bytes, has to enlarge the buffer, and
  // the second, with 10, must leave it alone.
  std::vector<std::byte> buffer(1024);
  ASSERT_TRUE(records.read_type());
  EXPECT_EQ(records.fill_buffer(buffer), 2000u);
  EXPECT_EQ(buffer.size(), 2000u);
  ASSERT_TRUE(records.read_type());
  EXPECT_EQ(records.fill_buffer(buffer), 10u);
  ASSERT_TRUE(records.read_type());
  EXPECT_EQ(records.fill_buffer(buffer), 0u);
  EXPECT_EQ(buffer.size(), 2000u);
  // The second body overwrites the first 10 bytes, and the other 1990 still hold the first record.
  // A caller that read the whole buffer would see that stale tail.
  EXPECT_EQ(text_of(buffer), std::string(10, 'b') + std::string(1990, 'a'));
}

// Joins type, size and body into one call. The result must be the same whether a body lies whole
// inside one chunk or has to be gathered from several.
TEST(XlsbRecords, NextGivesBodiesInPlaceOrCopiedThenTheEnd) {
  const std::string part = xlsb_record(0x0013, "first") +
                           xlsb_record(0x0150, std::string(700, 'z')) +
                           xlsb_record(0x0013, "third");
  // Chunks of 1 and 3 bytes split headers as well as bodies, 64 holds the short records but not
  // the 700-byte one, and 4096 holds the whole part of 718 bytes.
  for (const std::size_t chunk : {1u, 3u, 64u, 4096u}) {
    const auto bytes = bytes_of(part);
    SpanStream stream(bytes, chunk);
    RecordIter records(stream);
    std::vector<std::byte> buffer;
    // Bodies are stored as strings of their own, because the next call works with the same buffer
    // again.
    std::vector<std::pair<std::uint16_t, std::string>> read;
    for (;;) {
      auto next = records.next(buffer);
      ASSERT_TRUE(next) << chunk;
      // A part that stops between two records ends with a value and not with an error, which tells
      // a complete part from a cut one.
      if (next->kind == Record::Kind::End) break;
      read.emplace_back(next->type, text_of(next->body));
    }
    const std::vector<std::pair<std::uint16_t, std::string>> expected = {
        {0x0013, "first"}, {0x0150, std::string(700, 'z')}, {0x0013, "third"}};
    EXPECT_EQ(read, expected) << chunk;
    // Asking again after the end gives the end again, so a caller need not remember having seen
    // it.
    auto after = records.next(buffer);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, Record::Kind::End);
  }
}

TEST(XlsbRecords, ThePartEndingInsideARecordIsAnUnexpectedEnd) {
  // The cuts fall in the type, whose first byte promises a second, in the size, whose first byte
  // does the same, and in the body, where 3 of 5 bytes arrive.
  const std::string cut[] = {"\x9C", std::string("\x13\xC8", 2),
                             "\x13\x05"
                             "abc"};
  for (const std::string& bytes_text : cut) {
    const auto bytes = bytes_of(bytes_text);
    SpanStream stream(bytes);
    RecordIter records(stream);
    std::vector<std::byte> buffer;
    const auto next = records.next(buffer);
    ASSERT_FALSE(next) << bytes_text;
    EXPECT_TRUE(std::holds_alternative<XlsbError::Io>(next.error().value()));
    EXPECT_EQ(next.error().display(), "I/O error: failed to fill whole buffer");
  }
}

// The four size bytes carry 28 set bits, which is 268,435,455 bytes. A reader that sized its
// buffer from that number before reading would let an 8-byte part claim 256 MiB of memory.
TEST(XlsbRecords, AHugeDeclaredSizeAllocatesOnlyWhatArrives) {
  // 256 MiB declared, three bytes behind it.
  const auto bytes =
      bytes_of(std::string("\x13\xFF\xFF\xFF\x7F"
                           "abc",
                           8));
  SpanStream stream(bytes);
  RecordIter records(stream);
  std::vector<std::byte> buffer;
  ASSERT_TRUE(records.read_type());
  const auto size = records.fill_buffer(buffer);
  ASSERT_FALSE(size);
  EXPECT_TRUE(size.error().is<XlsbError::Io>());
  // The bound is on the capacity and not the size, since the capacity shows what was really
  // allocated.
  EXPECT_LE(buffer.capacity(), 64u);
}

// Looks for the record 0x008F past an unrelated record, past a single record named to be skipped
// and past a block with a start and an end. The 0x008F inside the block must not be taken for the
// one wanted.
TEST(XlsbRecords, NextSkipBlocksPassesOverNamedBlocks) {
  // The first entry has no end type, so only that one record is skipped. The second skips
  // everything from 0x0025 up to the first 0x0026.
  const SkipBlock skip[] = {{0x0083, std::nullopt}, {0x0025, 0x0026}};
  const auto bytes =
      bytes_of(xlsb_record(0x0083) + xlsb_record(0x0025) + xlsb_record(0x008F, "inside") +
               xlsb_record(0x0025) + xlsb_record(0x0026) + xlsb_record(0x0099, "x") +
               xlsb_record(0x008F, "after") + xlsb_record(0x0026));
  SpanStream stream(bytes, 5);
  RecordIter records(stream);
  std::vector<std::byte> buffer;
  // 0x0083 is skipped alone, and 0x0025 opens a block that swallows "inside" and the second 0x0025
  // until 0x0026 closes it. 0x0099 is in no entry and is passed over as an ordinary record, then
  // "after" is returned.
  const auto found = records.next_skip_blocks(0x008F, skip, buffer);
  ASSERT_TRUE(found);
  EXPECT_EQ(text_of(*found), "after");
  // The first end record of the block's type ended it: nested blocks are not counted.
  const auto next = records.next(buffer);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->type, 0x0026);
  // The part is used up here. Unlike next, which reports a normal end, a search that runs out of
  // records fails, because the caller needed the record.
  const auto missing = records.next_skip_blocks(0x008F, skip, buffer);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<XlsbError::Io>());
}

// If an entry without an end type were treated as an open block, the search would run through
// "sheets" to the end of the part and fail.
TEST(XlsbRecords, NextSkipBlocksPassesOverARecordWithoutEndAlone) {
  const SkipBlock skip[] = {{0x0083, std::nullopt}};
  const auto bytes = bytes_of(xlsb_record(0x0083, "book") + xlsb_record(0x008F, "sheets"));
  SpanStream stream(bytes);
  RecordIter records(stream);
  std::vector<std::byte> buffer;
  const auto found = records.next_skip_blocks(0x008F, skip, buffer);
  ASSERT_TRUE(found);
  EXPECT_EQ(text_of(*found), "sheets");
}

struct WideCase {
  const char* name;
  std::string bytes;
  // The expected text, in UTF-8.
  std::string text;
  // Bytes used up by the string, including the four of the count. Callers need it to find the
  // field after the string.
  std::size_t size;
};

// The count is in UTF-16 units, so the size is 4 + 2 * count whatever the text decodes to.
// "Sheet1" takes 4 + 12 = 16 bytes, and the word behind it is left alone.
TEST(XlsbRecords, WideStrings) {
  // A leading byte order mark counts as units but not as text: two units FF FE 41 00 take 8 bytes
  // and give "A". The mark FE FF switches to big-endian, and EF BB BF makes the same range read as
  // UTF-8, so three units hold six bytes and give "abc". D83D DE00 is a pair for one character of
  // four UTF-8 bytes, while a surrogate without its partner becomes EF BF BD.
  const WideCase cases[] = {
      {"empty", std::string(4, '\0'), "", 4},
      {"ASCII", wide("Sheet1") + "trailing", "Sheet1", 16},
      {"little-endian mark dropped", u32(2) + "\xFF\xFE" + std::string("A\0", 2), "A", 8},
      {"big-endian mark", u32(2) + "\xFE\xFF" + std::string("\0B", 2), "B", 8},
      {"UTF-8 mark",
       u32(3) + "\xEF\xBB\xBF"
                "abc",
       "abc", 10},
      {"non-ASCII and a surrogate pair", u32(3) + "\xE9\x00\x3D\xD8\x00\xDE"s,
       "\xC3\xA9\xF0\x9F\x98\x80", 10},
      {"lone surrogates",
       u32(3) + "\x00\xD8"s
                "A\x00"s
                "\x00\xDC"s,
       "\xEF\xBF\xBD"
       "A\xEF\xBF\xBD",
       10},
  };
  for (const WideCase& c : cases) {
    const auto bytes = bytes_of(c.bytes);
    const auto read = xlsb::wide_str(bytes);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->text, c.text) << c.name;
    EXPECT_EQ(read->size, c.size) << c.name;
  }
}

// The first number in the message is what the string needs, count included, and the second what is
// there: 4 + 2 * 3 = 10 against 4 + 5 = 9. The largest count needs 4 + 2 * 4294967295 =
// 8589934594, a sum that would wrap in 32 bits and could then pass the check. With fewer than four
// bytes the count itself is missing, hence 4 against 2.
TEST(XlsbRecords, WideStringsRunningPastTheirRange) {
  const auto past = bytes_of(u32(3) + "12345");
  const auto read = xlsb::wide_str(past);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "Wide str length exceeds buffer length (10 > 9)");
  const auto huge = bytes_of(u32(0xFFFFFFFF));
  EXPECT_EQ(xlsb::wide_str(huge).error().display(),
            "Wide str length exceeds buffer length (8589934594 > 4)");
  const auto short_count = bytes_of("\x01\x00"s);
  EXPECT_EQ(xlsb::wide_str(short_count).error().display(),
            "Wide str length exceeds buffer length (4 > 2)");
}

// --- The open ---

TEST(Xlsb, OpensSheetsStringsAndNames) {
  // The sheet records run against the order of the relationships, and one has no id while another
  // names an id that does not exist. Metadata and part paths must follow the sheet records.
  const auto xlsb =
      open(ZipWriter()
               .deflated("xl/sharedStrings.bin", xlsb_shared_strings(2, {"alpha", "beta"}))
               .deflated("xl/_rels/workbook.bin.rels",
                         relationships(relationship("rId1", "worksheets/sheet1.bin") +
                                       relationship("rId2", "worksheets/sheet2.bin")))
               .deflated("xl/workbook.bin",
                         xlsb_workbook_part(
                             xlsb_sheet("rId2", "Second") + sheet_without_id("Hidden") +
                                 xlsb_sheet("rId1", "First") + xlsb_sheet("rId9", "Orphan"),
                             xlsb_record(0x0150, std::string(20, '!')) + xlsb_name("Empty") +
                                 xlsb_name("Other"))));
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  // "Hidden" has no relationship id and is left out of the list altogether, whereas "Orphan" has
  // one without a match and stays.
  EXPECT_EQ(xlsb->metadata().sheets, (std::vector<std::string>{"Second", "First", "Orphan"}));
  // Targets are relative to the workbook part, so "xl/" is put in front. An id without a
  // relationship leaves the path empty instead of failing the open.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"Second", "xl/worksheets/sheet2.bin"},
      {"First", "xl/worksheets/sheet1.bin"},
      {"Orphan", ""}};
  EXPECT_EQ(std::vector(xlsb->sheet_parts().begin(), xlsb->sheet_parts().end()), parts);
  // The record 0x0150 ahead of the names is of no interest and is passed over. Both names carry no
  // tokens, which gives an empty formula text.
  const std::vector<std::pair<std::string, std::string>> names = {{"Empty", ""}, {"Other", ""}};
  EXPECT_EQ(xlsb->metadata().names, names);
  ASSERT_EQ(xlsb->shared_string_count(), 2u);
  EXPECT_EQ(xlsb->shared_string(0), "alpha");
  EXPECT_EQ(xlsb->shared_string(1), "beta");
  EXPECT_TRUE(xlsb->references().empty());
}

// No relationships part is needed here. As both sheets lack an id, the sheet list is empty
// although the workbook part holds two sheet records.
TEST(Xlsb, OpensWithoutStringsOrRelationships) {
  const auto xlsb =
      open_workbook_part(xlsb_workbook_part(sheet_without_id("A") + sheet_without_id("B")));
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  EXPECT_TRUE(xlsb->metadata().sheets.empty());
  EXPECT_TRUE(xlsb->metadata().names.empty());
  EXPECT_EQ(xlsb->shared_string_count(), 0u);
  EXPECT_TRUE(xlsb->references().empty());
}

TEST(Xlsb, RelationshipsAreReadByWholeNameAndNeedIdAndTarget) {
  // The prefixed element does not count, since names are compared with their prefix here. An
  // element missing its Id or its Target adds nothing, and of two with the same Id the later one
  // wins, so "C" leads to later.bin and not to the R&D path.
  const std::string rels = relationships(
      "<x:Relationship Id=\"rId1\" Target=\"prefixed.bin\"/>"
      "<Relationship Id=\"rId2\"/>"
      "<Relationship Target=\"no-id.bin\"/>"
      "<Relationship Id=\"rId3\" Target=\"R&amp;D/sheet.bin\"/>"
      "<Relationship Id=\"rId3\" Target=\"later.bin\"/>");
  const auto xlsb =
      open(ZipWriter()
               .deflated("xl/_rels/workbook.bin.rels", rels)
               .deflated("xl/workbook.bin",
                         xlsb_workbook_part(xlsb_sheet("rId1", "A") + xlsb_sheet("rId2", "B") +
                                            xlsb_sheet("rId3", "C"))));
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"A", ""}, {"B", ""}, {"C", "xl/later.bin"}};
  EXPECT_EQ(std::vector(xlsb->sheet_parts().begin(), xlsb->sheet_parts().end()), parts);
}

// The second table replaces the first one, so four names remain and not six. Its entries are -2
// for the workbook itself, -1 for an invalid sheet, 0 for the first sheet "A", and 7, which lies
// past the three sheets and comes out as unknown.
TEST(Xlsb, ExternalSheetTablesNameSheets) {
  const auto xlsb = open_workbook_part(xlsb_workbook_part(
      xlsb_sheet("r1", "A") + xlsb_sheet("r2", "B") + xlsb_sheet("r3", "C"),
      extern_sheet({0, 1}) + xlsb_name("N1") + extern_sheet({-2, -1, 0, 7}) + xlsb_name("N2")));
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  EXPECT_EQ(std::vector(xlsb->extern_sheet_names().begin(), xlsb->extern_sheet_names().end()),
            (std::vector<std::string>{"#ThisWorkbook", "#InvalidWorkSheet", "A", "#Unknown"}));
  EXPECT_EQ(xlsb->metadata().names.size(), 2u);
}

TEST(Xlsb, EveryRecordThatEndsTheNamesEndsTheRead) {
  // Each type is passed as the part's end, with a one-byte name record behind it. Reading that
  // record would fail the open, so a successful open with one name proves that reading stopped.
  for (const std::uint16_t end :
       {0x0084, 0x009A, 0x009B, 0x009D, 0x0180, 0x018D, 0x0225, 0x0229, 0x0252}) {
    // What follows the end is not read: not even a damaged name.
    const auto xlsb =
        open_workbook_part(xlsb_workbook_part(xlsb_sheet("r1", "A"), xlsb_name("Before"),
                                              xlsb_record(end) + xlsb_record(0x0027, "\x01")));
    ASSERT_TRUE(xlsb) << end << ": " << xlsb.error().display();
    EXPECT_EQ(xlsb->metadata().names.size(), 1u) << end;
  }
}

// Opens that fail: the error's variant, and its text where the case fixes one.
struct FailureCase {
  const char* name;
  ZipWriter package;
  // Left empty where the exact wording is not fixed. Such a case is checked for the Xml variant
  // instead.
  std::string display;
};

// Covers missing parts, lists that never end, and fields that run past their record. Each damaged
// record must fail by its own length and must not read on into the bytes of the next one.
TEST(Xlsb, OpenFailures) {
  const std::string sheets = xlsb_sheet("r1", "A");
  // The numbers follow from the record layouts. The bad shared string has 7 bytes, of which 6
  // follow the flag byte, and needs 4 + 2 * 5 = 14. The bad sheet name has only its 4-byte count
  // left and needs 4 + 2 * 9 = 22. A 10-byte sheet record leaves 2 bytes after the first 8, and a
  // 2-byte name record leaves none for its name. The cut table counts two entries of 12 bytes but
  // holds 20 bytes.
  const FailureCase cases[] = {
      {"no workbook part", ZipWriter().deflated("xl/sharedStrings.bin", xlsb_shared_strings(0, {})),
       "File not found: 'xl/workbook.bin'"},
      {"a record inside the sheet list",
       ZipWriter().deflated("xl/workbook.bin", xlsb_workbook_part(sheets + xlsb_record(0x0085) +
                                                                  xlsb_sheet("r2", "B"))),
       "Expecting end of sheet, got 85"},
      {"no record ending the names",
       ZipWriter().deflated("xl/workbook.bin", xlsb_workbook_part(sheets, xlsb_name("N"), "")),
       "I/O error: failed to fill whole buffer"},
      {"no sheet list",
       ZipWriter().deflated("xl/workbook.bin", xlsb_record(0x0083) + xlsb_record(0x0084)),
       "I/O error: failed to fill whole buffer"},
      {"the sheet list cut short",
       ZipWriter().deflated("xl/workbook.bin", xlsb_record(0x008F) + sheets),
       "I/O error: failed to fill whole buffer"},
      {"fewer strings than counted",
       ZipWriter()
           .deflated("xl/sharedStrings.bin", xlsb_shared_strings(3, {"a", "b"}))
           .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)),
       "I/O error: failed to fill whole buffer"},
      {"no string table start",
       ZipWriter()
           .deflated("xl/sharedStrings.bin", xlsb_record(0x0013, std::string(1, '\0') + wide("a")))
           .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)),
       "I/O error: failed to fill whole buffer"},
      {"a string running past its record",
       ZipWriter()
           .deflated("xl/sharedStrings.bin",
                     xlsb_record(0x009F, u32(1) + u32(1)) +
                         xlsb_record(0x0013, std::string(1, '\0') + u32(5) + "ab"))
           .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)),
       "Wide str length exceeds buffer length (14 > 6)"},
      {"a sheet name running past its record",
       ZipWriter().deflated(
           "xl/workbook.bin",
           xlsb_workbook_part(xlsb_record(0x009C, std::string(8, '\0') + wide("r1") + u32(9)))),
       "Wide str length exceeds buffer length (22 > 4)"},
      {"a sheet record too short for its id",
       ZipWriter().deflated("xl/workbook.bin",
                            xlsb_workbook_part(xlsb_record(0x009C, std::string(10, '\0')))),
       "Wide str length exceeds buffer length (4 > 2)"},
      {"a name record too short for its name",
       ZipWriter().deflated("xl/workbook.bin",
                            xlsb_workbook_part(sheets, xlsb_record(0x0027, "\x01\x02"))),
       "Wide str length exceeds buffer length (4 > 0)"},
      {"a formula running past its name record",
       ZipWriter().deflated(
           "xl/workbook.bin",
           xlsb_workbook_part(
               sheets, xlsb_record(0x0027, std::string(9, '\0') + wide("N") + u32(10) + "\x1E"))),
       "I/O error: failed to fill whole buffer"},
      {"a name record without its formula length",
       ZipWriter().deflated(
           "xl/workbook.bin",
           xlsb_workbook_part(sheets, xlsb_record(0x0027, std::string(9, '\0') + wide("N")))),
       "I/O error: failed to fill whole buffer"},
      {"an external sheet table cut short",
       ZipWriter().deflated(
           "xl/workbook.bin",
           xlsb_workbook_part(sheets, xlsb_record(0x016A, u32(2) + std::string(20, '\0')))),
       "I/O error: failed to fill whole buffer"},
      {"a malformed relationship",
       ZipWriter()
           .deflated("xl/_rels/workbook.bin.rels", relationships("<Relationship Id=rId1/>"))
           .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)),
       ""},
      {"an unresolvable reference in a target",
       ZipWriter()
           .deflated("xl/_rels/workbook.bin.rels",
                     relationships("<Relationship Id=\"r1\" Target=\"&bogus;\"/>"))
           .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)),
       ""},
  };
  for (const FailureCase& c : cases) {
    const auto xlsb = open(c.package);
    ASSERT_FALSE(xlsb) << c.name;
    if (!c.display.empty())
      EXPECT_EQ(xlsb.error().display(), c.display) << c.name;
    else
      EXPECT_TRUE(xlsb.error().is<XlsbError::Xml>()) << c.name << ": " << xlsb.error().display();
  }
}

// The token FF cannot be decoded. The error ends the open instead of dropping the one name, so a
// caller never gets a list of names with a gap in it.
TEST(Xlsb, ADefinedNameWhoseFormulaCannotBeReadFailsTheOpen) {
  const auto xlsb =
      open_workbook_part(xlsb_workbook_part(xlsb_sheet("r1", "A"), xlsb_name("N", "\xFF")));
  ASSERT_FALSE(xlsb);
  EXPECT_TRUE(xlsb.error().is<XlsbError::Ptg>()) << xlsb.error().display();
}

TEST(Xlsb, PartsThatCannotBeOpened) {
  EXPECT_EQ(Xlsb::open(MemorySource::from_text("not a zip")).error().display(),
            "Zip error: invalid Zip archive");
  // A shared-string part that the archive cannot open is passed over.
  const auto xlsb =
      open(ZipWriter()
               .add({.name = "xl/sharedStrings.bin", .data = "x", .method = 99})
               .deflated("xl/workbook.bin", xlsb_workbook_part(xlsb_sheet("r1", "A"))));
  // Method 99 marks a compression that the archive reader does not support. For the optional
  // strings this counts as having none, while the same entry as the workbook part fails the open
  // further down.
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  EXPECT_EQ(xlsb->shared_string_count(), 0u);
  // The workbook part is required.
  const auto workbook_unsupported =
      open(ZipWriter().add({.name = "xl/workbook.bin", .data = "x", .method = 99}));
  ASSERT_FALSE(workbook_unsupported);
  EXPECT_EQ(workbook_unsupported.error().display(), "Zip error: unsupported Zip archive");
}

// Codes appear in upper-case hex without a prefix, so 0x1AB reads 1AB, while lengths are decimal.
TEST(Xlsb, ErrorMessages) {
  const std::pair<XlsbError, std::string> cases[] = {
      {XlsbError::Mismatch{"end of sheet", 0x85}, "Expecting end of sheet, got 85"},
      {XlsbError::FileNotFound{"xl/workbook.bin"}, "File not found: 'xl/workbook.bin'"},
      {XlsbError::StackLen{}, "Invalid stack length"},
      {XlsbError::UnsupportedType{0x1AB}, "Unsupported type 1AB"},
      {XlsbError::Etpg{0xFE}, "Unsupported etpg FE"},
      {XlsbError::IfTab{0x2A}, "Unsupported iftab 2A"},
      {XlsbError::BErr{0x2B}, "Unsupported BErr 2B"},
      {XlsbError::Ptg{0xFF}, "Unsupported Ptf FF"},
      {XlsbError::CellError{0x3C}, "Unsupported Cell Error code 3C"},
      {XlsbError::WideStr{10, 9}, "Wide str length exceeds buffer length (10 > 9)"},
      {XlsbError(IoError(IoError::UnexpectedEof{})), "I/O error: failed to fill whole buffer"},
      {XlsbError(ZipError(ZipError::InvalidArchive{})), "Zip error: invalid Zip archive"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
  // A missing part reported by the package layer turns into the FileNotFound variant and therefore
  // reads the same as one raised here.
  EXPECT_EQ(XlsbError(PackageError(PackageError::PartNotFound{"xl/workbook.bin"})).display(),
            "File not found: 'xl/workbook.bin'");
  EXPECT_EQ(Error(XlsbError::StackLen{}).display(), "Xlsb error: Invalid stack length");
  // The debug form prints the same code in decimal: 0x85 is 133.
  EXPECT_EQ(XlsbError(XlsbError::Mismatch{"end of sheet", 0x85}).debug(),
            "Mismatch(\"end of sheet\", 133)");
}

// Large enough that work growing with the square of the count would show plainly in the running
// time, though no limit is asserted. There is no relationships part, so the four repeating ids all
// stay unresolved and every sheet is still listed.
TEST(Xlsb, ManySheetsAndStringsOpenInOnePass) {
  constexpr int kSheets = 200000;
  std::string sheets, rels;
  for (int i = 0; i < kSheets; ++i)
    sheets += xlsb_sheet("r" + std::to_string(i % 4), "S" + std::to_string(i));
  std::vector<std::string> texts(kSheets, "some text");
  const auto xlsb = open(ZipWriter()
                             .deflated("xl/sharedStrings.bin", xlsb_shared_strings(kSheets, texts))
                             .deflated("xl/workbook.bin", xlsb_workbook_part(sheets)));
  ASSERT_TRUE(xlsb) << xlsb.error().display();
  EXPECT_EQ(xlsb->metadata().sheets.size(), std::size_t{kSheets});
  EXPECT_EQ(xlsb->metadata().sheets.back(), "S199999");
  EXPECT_EQ(xlsb->shared_string_count(), std::size_t{kSheets});
}

TEST(Xlsb, OpensThroughTheReaderFront) {
  // The packed bytes are handed over directly, so the names in the loop need no file behind them.
  // "book" has no extension, and the reader must then be found from the content.
  const auto bytes =
      ZipWriter().deflated("xl/workbook.bin", xlsb_workbook_part(xlsb_sheet("r1", "A"))).bytes();
  for (const char* name : {"Book.xlsb", "BOOK.XLSB", "book"}) {
    const auto sheets = open_workbook_auto(name, bytes);
    ASSERT_TRUE(sheets) << name << ": " << sheets.error().display();
    EXPECT_TRUE(std::holds_alternative<Xlsb>(sheets->reader())) << name;
    EXPECT_EQ(sheets->metadata().sheets, std::vector<std::string>{"A"});
  }
  // A writer without entries still yields a valid archive, so the failure is the missing workbook
  // part and not a zip error. The front adds the reader's name before the message.
  const auto broken = open_workbook_auto("Book.xlsb", ZipWriter().bytes());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(), "Xlsb error: File not found: 'xl/workbook.bin'");
}

TEST(Xlsb, FuzzCorporaReplay) {
  // Each corpus goes to the entry function it belongs to, under the names given by the macros
  // above.
  test_support::replay_corpus("xlsb", XlsbFuzzOneInput);
  test_support::replay_corpus("xlsb_records", XlsbRecordsFuzzOneInput);
}

}  // namespace
}  // namespace workbook_reader
