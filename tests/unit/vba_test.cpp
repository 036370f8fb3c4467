// The VBA project of macro workbooks: decompression, the dir stream, module sources, and the
// project read through the legacy workbook's open.
#include "workbook_reader/vba.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfb/container.h"
#include "cfb/decompress.h"
#include "unit/cfb_writer.h"
#include "unit/fuzz_corpus.h"
#include "workbook_reader/xls.h"

// The fuzz target defines its entry under the fixed name libFuzzer calls. Renaming it for the span
// of this include turns it into an ordinary function that the replay test near the end can call,
// and keeps it from clashing with another target included the same way.
#define LLVMFuzzerTestOneInput decompress_fuzz_one_input
#include "../../fuzz/decompress_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::Biff;
using test_support::Bytes;
using test_support::CfbStream;
using test_support::Le;
using test_support::source_of;
using test_support::write_cfb;

Bytes ascii(std::string_view s) { return Le().ascii(s); }
// The string is built with an explicit length, so NUL bytes inside a module or a decompressed
// stream are kept and compared too.
std::string text_of(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A compressed container that stores `data` as literal tokens only, in chunks of 3000 bytes.
Bytes compress_literals(const Bytes& data) {
  Le out;
  // The container's signature byte. For empty data it is the whole output, since the loop then
  // adds no chunk.
  out.u8(0x01);
  for (std::size_t start = 0; start < data.size(); start += 3000) {
    const std::size_t n = std::min<std::size_t>(3000, data.size() - start);
    Le chunk;
    for (std::size_t i = 0; i < n; ++i) {
      // One flag byte goes before each group of up to eight tokens, one bit per token. Zero marks
      // all eight as literals, so the bytes that follow are taken as they stand.
      if (i % 8 == 0) chunk.u8(0x00);
      chunk.v.push_back(data[start + i]);
    }
    // The low 12 bits of the header hold the chunk's data size less one, flag bytes included, and
    // 0xB000 marks a compressed chunk. A full chunk is 3000 literals plus 375 flag bytes, 3375 in
    // all, giving 0xB000 | 3374 = 0xBD2E. With 4096 literals the size would be 4608, which no
    // longer fits in 12 bits and would spill into the marker, hence the smaller chunks.
    out.u16(0xB000 | static_cast<unsigned>(chunk.v.size() - 1)).bytes(chunk);
  }
  return out;
}

// Turns both outcomes into plain strings, so a case table can compare either the text or the
// displayed error.
std::expected<std::string, std::string> decompress(const Bytes& input) {
  auto out = cfb::decompress_stream(input);
  if (!out) return std::unexpected(out.error().display());
  return text_of(*out);
}

// In the overlapping case flag 0x08 makes the fourth token a copy. With three bytes written, the
// top 4 bits of 0x2007 give offset 2 + 1 = 3 and the low 12 give length 7 + 3 = 10, so 13 letters
// come out. The copy reads bytes it has itself just written, so it has to go byte by byte, not as
// one block move.
TEST(Decompress, ChunksAndTokens) {
  // "abc" then a copy token of offset 3, length 10: the three bytes repeat cyclically.
  const Bytes overlapping = Le().u8(0x01).u16(0xB000 | 5).u8(0x08).ascii("abc").u16(0x2007);
  // An uncompressed chunk carries exactly 4096 bytes: the header 0x3FFF has the compressed bit
  // clear and a size field of 4095.
  Bytes raw(4096);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::byte('a' + i % 26);
  const Bytes uncompressed = Le().u8(0x01).u16(0x3FFF).bytes(raw);
  // Two chunks: a copy token in the second one reaches only into its own chunk's bytes.
  const Bytes two_chunks = Le().u8(0x01)
                               .bytes(Le().u16(0xB000 | 2).u8(0).ascii("xy"))
                               .bytes(Le().u16(0xB000 | 4).u8(0x02).ascii("z").u16(0x0000));
  std::string letters;
  for (std::size_t i = 0; i < 4096; ++i) letters += static_cast<char>('a' + i % 26);
  const std::string long_text(7000, 'q');
  struct Case {
    const char* name;
    Bytes input;
    std::string output;
  } cases[] = {
      {"literals", compress_literals(ascii("Attribute VB_Name")), "Attribute VB_Name"},
      {"literals over chunks", compress_literals(ascii(long_text)), long_text},
      {"overlapping copy", overlapping, "abcabcabcabca"},
      {"uncompressed chunk", uncompressed, letters},
      {"copy within the second chunk", two_chunks, "xyzzzz"},
      {"signature only", Le().u8(0x01), ""},
      {"a lone byte after a chunk", Le().u8(0x01).u16(0xB000).u8(0).u8(0x41), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decompress(c.input), c.output) << c.name;
}

// The byte in a message is the position in the input of the item at fault. In "copy before the
// chunk" the signature is byte 0, the header 1 and 2, the flags 3 and the literal 4, so the token
// is at 5; its offset is 1 + 1 = 2 with only one byte written. In "chunk too long" the first token
// asks for 4095 + 3 = 4098 bytes after one literal, past the 4096 a chunk may hold.
TEST(Decompress, MalformedInput) {
  struct Case {
    const char* name;
    Bytes input;
    const char* error;
  } cases[] = {
      {"empty", {}, "Compressed data: no signature at byte 0"},
      {"signature", Le().u8(0x02), "Invalid signature, expecting 0x01 found 2"},
      {"chunk signature", Le().u8(0x01).u16(0x8002).u8(0).ascii("ab"),
       "Compressed data: invalid chunk signature at byte 1"},
      {"copy before the chunk", Le().u8(0x01).u16(0xB000 | 3).u8(0x02).ascii("a").u16(0x1000),
       "Compressed data: copy token reaching before its chunk at byte 5"},
      {"copy with nothing before it", Le().u8(0x01).u16(0xB000 | 2).u8(0x01).u16(0),
       "Compressed data: copy token reaching before its chunk at byte 4"},
      {"uncompressed chunk cut", Le().u8(0x01).u16(0x3FFF).zeros(100),
       "Compressed data: uncompressed chunk cut short at byte 1"},
      {"chunk too long", Le().u8(0x01).u16(0xB000 | 5).u8(0x06).ascii("a").u16(0x0FFF).u16(0x0FFF),
       "Compressed data: chunk longer than 4096 bytes at byte 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(decompress(c.input).error(), c.error) << c.name;
  // Chunks of 6 bytes that each write 4096: the output stops at its bound.
  Le bomb;
  // Each chunk writes one literal and a copy of 4092 + 3 = 4095 bytes. Byte 151 is 1 + 25 * 6, the
  // start of the 26th chunk, so the output stops after 25 * 4096 = 102400 bytes instead of the
  // 819200 that all 200 chunks would give.
  bomb.u8(0x01);
  for (int i = 0; i < 200; ++i) bomb.u16(0xB000 | 3).u8(0x02).ascii("a").u16(0x0FFC);
  EXPECT_EQ(decompress(bomb).error(), "Compressed data: output too long for its input at byte 151");
}

// A dir stream, record by record.
struct DirOptions {
  // Adds the optional 0x4A record, which a reader has to accept both present and absent. It also
  // moves everything after it by 10 bytes.
  bool compat_version = false;
  unsigned codepage = 1252;
};

// One module as the dir stream describes it. `offset` is where the compressed source begins in the
// module's stream, so it has to equal the offset given to module_stream for the source to be
// found.
struct ModuleSpec {
  Bytes name;         // in the project's code page
  Bytes stream_name;  // likewise
  unsigned offset;
};

// Builds the uncompressed dir stream; macro_workbook compresses it. Most records are a 16-bit id,
// a 32-bit size and the data. The order and sizes matter to the Failures test, which damages
// records at fixed distances from the start or the end, so a record added here shifts the bytes
// patched there.
Bytes dir_stream(const DirOptions& options, const Bytes& references,
                 const std::vector<ModuleSpec>& modules) {
  Le d;
  d.u16(0x01).u32(4).u32(1);  // PROJECTSYSKIND
  if (options.compat_version) d.u16(0x4A).u32(4).u32(0x7B);
  d.u16(0x02).u32(4).u32(0x409).u16(0x14).u32(4).u32(0x409);  // PROJECTLCID, PROJECTLCIDINVOKE
  d.u16(0x03).u32(2).u16(options.codepage);
  // Without the 0x4A record this id is at byte 38: 10 + 20 + 8 bytes come before it. The "record
  // id" case overwrites it there.
  d.u16(0x04).u32(10).ascii("VBAProject");
  d.u16(0x05).u32(0).u16(0x40).u32(0).u16(0x06).u32(0).u16(0x3D).u32(0);
  d.u16(0x07).u32(4).u32(0).u16(0x08).u32(4).u32(0).u16(0x09).u32(4).u32(1).u16(2);
  d.u16(0x0C).u32(0).u16(0x3C).u32(0);
  d.bytes(references);
  // The module count is taken from the list, so it agrees with the number of module blocks written
  // below.
  d.u16(0x0F).u32(2).u16(static_cast<unsigned>(modules.size())).u16(0x13).u32(2).u16(0xFFFF);
  for (const auto& m : modules) {
    const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
    // The name is written in the project's code page, and the 0x47 record after it is left empty,
    // so a reader has only the code page bytes to go by. The stream name below is done the same
    // way with 0x32.
    d.u16(0x19).u32(size(m.name)).bytes(m.name).u16(0x47).u32(0);
    d.u16(0x1A).u32(size(m.stream_name)).bytes(m.stream_name).u16(0x32).u32(0);
    d.u16(0x1C).u32(0).u16(0x48).u32(0);
    d.u16(0x31).u32(4).u32(m.offset);
    d.u16(0x1E).u32(4).u32(0).u16(0x2C).u32(2).u16(0xFFFF);
    d.u16(0x21).u32(0).u16(0x25).u32(0).u16(0x2B).u32(0);
  }
  d.u16(0x10).u32(0);
  return d;
}

Bytes reference_name(std::string_view name) {
  return Le().u16(0x16).u32(static_cast<std::uint32_t>(name.size())).ascii(name).u16(0x3E).u32(0);
}
// The outer size covers the inner length field (4 bytes), the libid, and the 4 and 2 zero bytes
// after it, hence the + 10.
Bytes reference_registered(std::string_view libid) {
  return Le()
      .u16(0x0D)
      .u32(static_cast<std::uint32_t>(libid.size() + 10))
      .u32(static_cast<std::uint32_t>(libid.size()))
      .ascii(libid)
      .u32(0)
      .u16(0);
}
// The size after the id is written as 0 although data follows, so the record can only be walked by
// the lengths of the two paths inside it.
Bytes reference_project(std::string_view absolute) {
  return Le()
      .u16(0x0E)
      .u32(0)
      .u32(static_cast<std::uint32_t>(absolute.size()))
      .ascii(absolute)
      .u32(3)
      .ascii("rel")
      .u32(1)
      .u16(0);
}
// A control reference made of several records in a row: the original libid, the twiddled one, a
// second name "ext", and the extended libid. They describe one reference, so the expected list has
// a single entry for them, under the name that came before.
Bytes reference_original_and_control(std::string_view original, std::string_view twiddled,
                                     std::string_view extended) {
  return Le()
      .u16(0x33)
      .u32(static_cast<std::uint32_t>(original.size()))
      .ascii(original)
      .u16(0x2F)
      .u32(0)
      .u32(static_cast<std::uint32_t>(twiddled.size()))
      .ascii(twiddled)
      .u32(0)
      .u16(0)
      .u16(0x16)
      .u32(3)
      .ascii("ext")
      .u16(0x3E)
      .u32(0)
      .u16(0x30)
      .u32(0)
      .u32(static_cast<std::uint32_t>(extended.size()))
      .ascii(extended)
      .zeros(26);
}

// A libid's last two parts, split at "#", are the path and the description. "keeps##" has both
// empty and no name record before it; it adds no entry and leaves "Other" as it was. For MSForms
// the path comes from the original libid and the description from the extended one, while "x##"
// between them changes neither.
const Bytes kReferences =
    Le().bytes(reference_name("stdole"))
        .bytes(reference_registered("*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#"
                                    "C:\\Windows\\System32\\stdole2.tlb#OLE Automation"))
        .bytes(reference_name("Other"))
        .bytes(reference_project("*\\CC:\\macros\\Other.xls"))
        .bytes(reference_registered("keeps##"))
        .bytes(reference_name("MSForms"))
        .bytes(reference_original_and_control(
            "*\\G{0D452EE1}#2.0#0#C:\\forms.twd#Forms twiddled", "x##",
            "*\\G{0D452EE1}#2.0#0#C:\\FM20.DLL#Microsoft Forms 2.0"));

// A macro workbook: the workbook stream, the "_VBA_PROJECT_CUR" entry, its dir stream and the
// module streams.
Bytes macro_workbook(const Bytes& dir, std::vector<CfbStream> modules) {
  // A minimal workbook stream: its start, one 0x01AE record naming "l.xls", and its end. That
  // record is the one reference still expected when the project itself cannot be read.
  const Bytes stream = Biff()
                           .record(0x0809, Le().u16(0x0600).u16(5).zeros(12))
                           .record(0x01AE, Le().u16(1).u16(5).u8(0).ascii("l.xls"))
                           .record(0x000A, {});
  std::vector<CfbStream> streams = {
      {"Workbook", stream}, {"_VBA_PROJECT_CUR", {}}, {"dir", compress_literals(dir)}};
  for (auto& m : modules) streams.push_back(std::move(m));
  return write_cfb(streams).bytes;
}

// The zeros stand for what a module stream holds before its source. A reader that ignored the
// offset would meet a zero where the container's signature has to be.
Bytes module_stream(unsigned offset, std::string_view source) {
  return Le().zeros(offset).bytes(compress_literals(ascii(source)));
}

// The source and the container end with this call, so the returned project must hold its own copy
// of all it exposes. A container that fails to open is reported as a VbaError as well.
std::expected<VbaProject, VbaError> read_project(const Bytes& file) {
  MemorySource source(file);
  auto container = cfb::Container::open(source);
  if (!container) return std::unexpected(container.error());
  return VbaProject::from_cfb(source, *container);
}

TEST(Vba, ReadsReferencesAndModules) {
  // Both layouts must give the same project. The two modules also differ in text offset, 12 and 0,
  // so the offset has to be applied per module.
  for (const bool compat : {false, true}) {
    const Bytes dir = dir_stream({compat, 1252}, kReferences,
                                 {{ascii("Module1"), ascii("Module1"), 12},
                                  {ascii("ThisWorkbook"), ascii("ThisWorkbook"), 0}});
    auto project = read_project(macro_workbook(
        dir, {{"Module1", module_stream(12, "Sub A()\r\nEnd Sub\r\n")},
              {"ThisWorkbook", module_stream(0, "Attribute VB_Name = \"ThisWorkbook\"")}}));
    ASSERT_TRUE(project) << compat << ": " << project.error().display();
    EXPECT_EQ(project->encoding().codepage(), 1252);
    EXPECT_EQ(
        project->references(),
        (std::vector<Reference>{{"stdole", "OLE Automation", "C:\\Windows\\System32\\stdole2.tlb"},
                                {"Other", "Other", "C:\\macros\\Other.xls"},
                                {"MSForms", "Microsoft Forms 2.0", "C:\\forms.twd"}}));
    ASSERT_EQ(project->modules().size(), 2u);
    EXPECT_EQ(text_of(project->modules().at("Module1")), "Sub A()\r\nEnd Sub\r\n");
    EXPECT_EQ(text_of(project->modules().at("ThisWorkbook")),
              "Attribute VB_Name = \"ThisWorkbook\"");
  }
}

// Module and stream names of a Japanese installation, in code page 932: found by the name the
// container stores in UTF-16.
TEST(Vba, MultiByteCodePageNames) {
  // Seven bytes for four characters: three of two bytes each and the ASCII digit 1. The module's
  // key in the project is the decoded UTF-8 name, not these bytes.
  const Bytes sjis = Le().u8(0x83).u8(0x56).u8(0x81).u8(0x5B).u8(0x83).u8(0x67).u8(0x31);
  const Bytes dir = dir_stream({true, 932}, reference_name("stdole"), {{sjis, sjis, 0}});
  auto project =
      read_project(macro_workbook(dir, {{"\u30b7\u30fc\u30c81", module_stream(0, "x")}}));
  ASSERT_TRUE(project) << project.error().display();
  EXPECT_EQ(text_of(project->modules().at("\u30b7\u30fc\u30c81")), "x");
}

TEST(Vba, Failures) {
  // The valid base that several cases damage in one place, so that each error has a single cause.
  const Bytes good = dir_stream({}, kReferences, {{ascii("M"), ascii("M"), 0}});
  const std::vector<CfbStream> module = {{"M", module_stream(0, "x")}};
  Bytes unknown_reference = dir_stream({}, Le().u16(0x2A), {});
  Bytes bad_libid =
      dir_stream({}, Le().bytes(reference_name("R")).bytes(reference_registered("nohash")), {});
  Bytes bad_module_type = good;
  // From the end: the module's type, read-only flag and terminator records, then the dir's own
  // terminator, 6 bytes each.
  bad_module_type[bad_module_type.size() - 24] = std::byte{0x23};
  Bytes bad_flag = good;
  bad_flag[bad_flag.size() - 18] = std::byte{0x26};
  Bytes bad_project_name = dir_stream({}, {}, {});
  bad_project_name[38] = std::byte{0x07};
  Bytes cut = good;
  // Byte 60 falls just after the empty 0x05 record: 38 bytes, then 16 for the project name, then
  // 6. The stream still decompresses, and reading the next record id is what fails.
  cut.resize(60);
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"dir signature", write_cfb({{"_VBA_PROJECT_CUR", {}}, {"dir", Le().u8(0)}}).bytes,
       "Cfb error: Invalid signature, expecting 0x01 found 0"},
      {"missing module stream", macro_workbook(good, {}), "Cfb error: Cannot find M stream"},
      {"text offset past the stream",
       macro_workbook(dir_stream({}, kReferences, {{ascii("M"), ascii("M"), 50}}), module),
       "Module stream M ends before its text offset 50"},
      {"code page", macro_workbook(dir_stream({false, 1}, {}, {}), {}),
       "Cfb error: Codepage 1 not found"},
      {"record id", macro_workbook(bad_project_name, {}), "Invalid record id: expecting 4 found 7"},
      {"reference id", macro_workbook(unknown_reference, {}), "Unknown check id '2A'"},
      {"libid", macro_workbook(bad_libid, {}), "Unexpected libid format"},
      {"module type", macro_workbook(bad_module_type, module), "Unknown module typ '23'"},
      {"module flag", macro_workbook(bad_flag, module), "Unknown record id '26'"},
      {"cut short", macro_workbook(cut, {}), "I/O error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    auto project = read_project(c.file);
    // Must stop the test on success, as reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(project) << c.name;
    EXPECT_EQ(project.error().display(), c.error) << c.name;
  }
  // No case above yields ModuleNotFound, so it is built directly. The debug form prints record ids
  // in decimal, 0x19 as 25, and the workbook's error puts its own prefix before the VBA text.
  EXPECT_EQ(VbaError(VbaError::ModuleNotFound{"M"}).display(), "Cannot find module 'M'");
  EXPECT_EQ(VbaError(VbaError::InvalidRecordId{0x19, 0x1A}).debug(),
            "InvalidRecordId { expected: 25, found: 26 }");
  EXPECT_EQ(XlsError(VbaError(VbaError::LibId{})).display(), "Vba error: Unexpected libid format");
}

// The open reads the project when there is one; a project that cannot be read keeps its error
// and costs the workbook nothing; an empty "_VBA_PROJECT_CUR" holds no project.
TEST(Vba, ThroughTheWorkbookOpen) {
  const Bytes dir =
      dir_stream({true, 1252}, reference_name("stdole"), {{ascii("M"), ascii("M"), 0}});
  auto with = Xls::open(source_of(macro_workbook(dir, {{"M", module_stream(0, "x")}})));
  // Two layers are checked: the outer one tells whether the workbook has a project, the inner one
  // whether it could be read. Testing only the outer would let a damaged project pass.
  ASSERT_TRUE(with && with->vba_project());
  ASSERT_TRUE(*with->vba_project());
  EXPECT_EQ((*with->vba_project())->modules().size(), 1u);

  // The dir stream names module M but no such stream is written, so the project fails while the
  // open succeeds.
  auto damaged = Xls::open(source_of(macro_workbook(dir, {})));
  ASSERT_TRUE(damaged) << damaged.error().display();
  EXPECT_EQ(damaged->references().size(), 1u);
  EXPECT_EQ(damaged->vba_project()->error().display(), "Cfb error: Cannot find M stream");

  const Bytes stream = Biff().record(0x0809, Le().zeros(16)).record(0x000A, {});
  auto empty_storage =
      Xls::open(source_of(write_cfb({{"Workbook", stream}, {"_VBA_PROJECT_CUR", {}}}).bytes));
  ASSERT_TRUE(empty_storage);
  EXPECT_FALSE(empty_storage->vba_project());
  // "dir" elsewhere, without "_VBA_PROJECT_CUR", is not looked at.
  auto no_project =
      Xls::open(source_of(write_cfb({{"Workbook", stream}, {"dir", Le().u8(0)}}).bytes));
  ASSERT_TRUE(no_project);
  EXPECT_FALSE(no_project->vba_project());
}

TEST(FuzzCorpus, ReplaysDecompressSeeds) {
  test_support::replay_corpus("decompress", decompress_fuzz_one_input);
}

// Writes the seed corpora: run with --gtest_also_run_disabled_tests to regenerate them.
TEST(FuzzCorpus, DISABLED_WriteVbaSeeds) {
  using test_support::write_seed;
  write_seed(
      "decompress", "copy-tokens",
      Bytes(Le().u8(0x01).u16(0xB000 | 9).u8(0x08).ascii("abc").u16(0x2007).u8(0).ascii("de")));
  // 5000 bytes make two chunks, 3000 and 2000, so the seed crosses a chunk boundary.
  write_seed("decompress", "literal-chunks", compress_literals(ascii(std::string(5000, 'v'))));
  const Bytes dir = dir_stream({true, 1252}, kReferences, {{ascii("M"), ascii("M"), 4}});
  // The 4 here matches the text offset in the dir stream above; if they differed, the seed would
  // no longer hold a readable module.
  write_seed("xls", "macro-project", macro_workbook(dir, {{"M", module_stream(4, "Sub A()")}}));
}

}  // namespace
}  // namespace workbook_reader
