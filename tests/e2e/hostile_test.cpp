// Hostile inputs through the real program, every one made by the test: ZIP and compound-file
// bombs made sparse or padded, standard descriptors left closed, and output paths that name a
// workbook. Each run ends within seconds with status 0 and a valid document (or the fatal error
// that refuses the output), under a 2 GiB address-space limit where one can be set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/workbook_files.h"
#include "unit/zip_writer.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace quorvine::test_support {
namespace {
namespace fs = std::filesystem;

using workbook_reader::test_support::deflate_raw;
using workbook_reader::test_support::ZipWriter;

// The sanitizers reserve terabytes of address space, so their build runs without the limit,
// and slower; Windows has no such limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr std::uint64_t kAddressSpace = std::uint64_t{2} << 30;
// The processor time a run may take, and, as a guard against a hang on a loaded machine, the
// time it may last.
constexpr auto kProcessorSeconds = std::chrono::seconds(kSanitized ? 60 : 10);
constexpr auto kWallSeconds = std::chrono::seconds(kSanitized ? 600 : 120);

#ifndef _WIN32
// The processor time of the children waited for so far.
std::chrono::microseconds children_time() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto total = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return total(usage.ru_utime) + total(usage.ru_stime);
}
#endif

// Runs the program under the address-space limit where it can be set, and checks that it ends
// in time.
ProcessResult run_limited(const std::vector<std::string>& arguments) {
  const auto start = std::chrono::steady_clock::now();
#if defined(_WIN32)
  ProcessResult result = run_quorvine(arguments);
#else
  const auto processor_start = children_time();
  PosixSetup setup;
  if (!kSanitized) setup.address_space = kAddressSpace;
  ProcessResult result = run_quorvine_with(arguments, setup);
  EXPECT_LT(children_time() - processor_start, kProcessorSeconds);
#endif
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWallSeconds);
  return result;
}

// Writes `bytes` at `offset` of the file at `path`, which grows to `size` bytes first: what
// lies between is a hole that holds no data.
void write_at(const std::string& path, std::uint64_t size, std::uint64_t offset,
              const std::string& bytes) {
  const fs::path file(std::u8string(path.begin(), path.end()));
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary).flush();
  fs::resize_file(file, size);
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string text_of(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void set_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Deflate data that inflates to `head`, `repeats` times `block`, then `tail`: each piece is
// compressed on its own, so gigabytes cost one compressed block repeated.
std::string repeated_deflate(const std::string& head, const std::string& block,
                             std::uint64_t repeats, const std::string& tail) {
  const std::string compressed_block = deflate_raw(block, Z_FULL_FLUSH);
  std::string data = deflate_raw(head, Z_FULL_FLUSH);
  for (std::uint64_t i = 0; i < repeats; ++i) data += compressed_block;
  return data + deflate_raw(tail, Z_FINISH);
}

std::string random_bytes(std::size_t n) {
  std::mt19937_64 random(17);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A bomb in one part of a package: the part's data inflates to `declared` bytes of `block`
// repeated, behind `head` and before `tail`, from a few megabytes.
struct Bomb {
  std::string part, head, block, tail;
  std::uint64_t declared;
};

std::string bomb_data(const Bomb& bomb) {
  return repeated_deflate(bomb.head, bomb.block, bomb.declared / bomb.block.size(), bomb.tail);
}

// The package's other parts, then the bomb part whose data is followed by `padding` bytes of
// noise inside its declared compressed size.
std::string package_with(ZipWriter writer, const Bomb& bomb, std::size_t padding) {
  writer.add({.name = bomb.part,
              .stored_bytes = bomb_data(bomb) + random_bytes(padding),
              .crc32 = 0,
              .uncompressed_size = bomb.declared});
  return text_of(writer.bytes());
}

// Writes the package at `path` with a hole of `hole` bytes between its entries and its central
// directory (whose offset the end record gives), so the file's apparent size is the hole's.
void write_sparse_package(const std::string& path, const std::string& package, std::uint32_t hole) {
  constexpr std::size_t kEndRecordSize = 22, kDirectoryOffsetField = 16;
  const std::size_t end_record = package.size() - kEndRecordSize;
  const std::uint32_t directory = u32_at(package, end_record + kDirectoryOffsetField);
  std::string tail = package.substr(directory);
  set_u32(tail, end_record - directory + kDirectoryOffsetField, directory + hole);
  write_at(path, 0, 0, package.substr(0, directory));
  write_at(path, std::uint64_t{directory} + hole + tail.size(), std::uint64_t{directory} + hole,
           tail);
}

ZipWriter xlsx_parts() {
  ZipWriter writer;
  writer.deflated("xl/_rels/workbook.xml.rels", "<Relationships/>");
  writer.deflated("xl/workbook.xml", "<workbook/>");
  return writer;
}

ZipWriter ods_parts() {
  ZipWriter writer;
  writer.stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  return writer;
}

const Bomb kSharedStrings{"xl/sharedStrings.xml", "<sst>",
                          [] {
                            std::string block;
                            while (block.size() < (1 << 20)) block += "<si><t>abc</t></si>";
                            return block;
                          }(),
                          "</sst>", std::uint64_t{1900} << 20};

const Bomb kContent{"content.xml",
                    "<office:document-content><office:body><office:spreadsheet>"
                    "<table:table table:name=\"S\">",
                    [] {
                      std::string block;
                      while (block.size() < (1 << 20))
                        block +=
                            "<table:table-row><table:table-cell office:value-type=\"float\" "
                            "office:value=\"1\"/></table:table-row>";
                      return block;
                    }(),
                    "</table:table></office:spreadsheet></office:body></office:document-content>",
                    std::uint64_t{1900} << 20};

// The roots of the document on standard output after the diagnostic lines, as (type, path).
std::vector<std::pair<std::string, std::string>> roots_of(const ProcessResult& result) {
  const auto start = result.out.rfind("\n[");
  const std::string document =
      start == std::string::npos ? result.out : result.out.substr(start + 1);
  const auto json = nlohmann::json::parse(document, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << result.out;
  std::vector<std::pair<std::string, std::string>> roots;
  if (json.is_array())
    for (const auto& root : json)
      roots.emplace_back(root["type"].get<std::string>(), root["path"].get<std::string>());
  return roots;
}

std::string root_error(const std::string& path) {
  return "Root node error: Failed to open the workbook at '" + path + "' @ " + path + "\n";
}

// Each bomb is one unreadable workbook beside a good one: a diagnostic line and a Broken root,
// while the good workbook keeps its tree.
TEST(Hostile, PackageBombsAreOneBrokenWorkbook) {
  const struct {
    const char* name;
    ZipWriter (*parts)();
    const Bomb& bomb;
    bool sparse;
  } cases[] = {
      {"bomb.xlsx", xlsx_parts, kSharedStrings, true},
      {"bomb.xlsx", xlsx_parts, kSharedStrings, false},
      {"bomb.ods", ods_parts, kContent, true},
      {"bomb.ods", ods_parts, kContent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.sparse ? " sparse" : " padded"));
    TempDir dir;
    const std::string good = dir.write("good.xlsx", xlsx_linking_to({}));
    const std::string bomb = dir / c.name;
    if (c.sparse)  // 3 GiB of hole: once worth 300 GiB of inflating
      write_sparse_package(bomb, package_with(c.parts(), c.bomb, 0), std::uint32_t{3} << 30);
    else  // 25 MB of noise in the part itself, declared as compressed data
      write_at(bomb, 0, 0, package_with(c.parts(), c.bomb, 25 << 20));
    const ProcessResult result = run_limited({dir / c.name, good});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(root_error(bomb))) << result.out;
    using Root = std::pair<std::string, std::string>;
    EXPECT_EQ(roots_of(result), (std::vector<Root>{{"Broken", bomb}, {"Direct", good}}));
  }
}

// A valid legacy workbook whose file is made 100 GiB long (3 GiB on Windows), and one whose FAT is
// moved to the last sector of a 1.5 GiB file: both open at once, reading only the sectors their
// chains need.
TEST(Hostile, SparseCompoundFilesOpenAtOnce) {
  TempDir dir;
  const std::string linked = dir.write("linked.xlsx", xlsx_linking_to({}));
  const std::string workbook = xls_linking_to({u"linked.xlsx"});

  const std::string grown = dir / "grown.xls";
#ifdef _WIN32
  constexpr std::uint64_t kGrownSize = std::uint64_t{3} << 30;  // the C runtime grows no further
#else
  constexpr std::uint64_t kGrownSize = std::uint64_t{100} << 30;
#endif
  write_at(grown, kGrownSize, 0, workbook);

  // The FAT is sector 0; its copy goes to the last sector, which the header's DIFAT names.
  constexpr std::size_t kSector = 512, kFirstDifatEntry = 76;
  constexpr std::uint32_t kLastSector = (std::uint32_t{3} << 20) - 2;
  std::string moved = workbook;
  set_u32(moved, kFirstDifatEntry, kLastSector);
  const std::string fat_last = dir / "fat_last.xls";
  write_at(fat_last, (std::uint64_t{kLastSector} + 2) * kSector, 0, moved);
  write_at(fat_last, (std::uint64_t{kLastSector} + 2) * kSector,
           (std::uint64_t{kLastSector} + 1) * kSector, workbook.substr(kSector, kSector));

  for (const std::string& path : {grown, fat_last}) {
    SCOPED_TRACE(path);
    const ProcessResult result = run_limited({path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    using Root = std::pair<std::string, std::string>;
    EXPECT_EQ(roots_of(result), (std::vector<Root>{{"Direct", path}}));
    EXPECT_NE(result.out.find(nlohmann::json(linked).dump()), std::string::npos) << result.out;
  }
}

// `-o` never truncates a workbook: not one by its first bytes, not a file given to scan. The
// refusal comes before anything is written; any other existing file is replaced.
TEST(Hostile, TheOutputNeverReplacesAWorkbook) {
  TempDir dir;
  const std::string book = dir.write("book.xlsx", xlsx_linking_to({}));
  const std::string legacy = dir.write("legacy.bin", xls_linking_to({}));
  const std::string empty_zip =
      dir.write("empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const std::string notes = dir.write("notes.txt", "not a workbook");
  const std::string old_output = dir.write("old.json", "[]");
  const struct {
    std::string output;
    std::string why;  // empty: the output is written
  } cases[] = {
      {book, "is a workbook"},
      {legacy, "is a workbook"},
      {empty_zip, "is a workbook"},
      {notes, "is one of the paths to scan"},
      {old_output, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string before = read_file(c.output);
    const ProcessResult result = run_limited({book, notes, "-o", c.output});
    if (c.why.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(read_file(c.output).starts_with("[{\"type\":\"Direct\""));
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: The output file '" + c.output + "' " + c.why +
                              ": refusing to overwrite it\n");
    EXPECT_EQ(read_file(c.output), before);
  }
}

#ifndef _WIN32
// Memory that runs out while one workbook is read ends that workbook only: under a limit far
// below what its data needs, the bomb's reading fails to allocate, and the good workbook beside
// it is still read. (Not in the sanitizer build, which cannot start under such a limit.)
TEST(Hostile, RunningOutOfMemoryIsOneBrokenWorkbook) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  TempDir dir;
  const std::string good = dir.write("good.xlsx", xlsx_linking_to({}));
  const std::string bomb = dir / "bomb.xlsx";
  write_at(bomb, 0, 0, package_with(xlsx_parts(), kSharedStrings, 25 << 20));
  const ProcessResult result =
      run_quorvine_with({bomb, good}, {.address_space = std::uint64_t{160} << 20});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), root_error(bomb));
  using Root = std::pair<std::string, std::string>;
  EXPECT_EQ(roots_of(result), (std::vector<Root>{{"Broken", bomb}, {"Direct", good}}));
}

// Standard descriptors left closed are opened on /dev/null before any file is opened: the
// output file never takes descriptor 1, so the diagnostic lines never land in the document.
TEST(Hostile, ClosedStandardDescriptorsNeverReceiveAFile) {
  TempDir dir;
  const std::string notes = dir.write("notes.txt", "not a workbook");
  const std::string output = dir / "out.json";
  const std::string document = "[{\"type\":\"Broken\",\"path\":" + json_quoted(notes) + "}]";
  for (const std::vector<int>& closed :
       {std::vector<int>{0}, std::vector<int>{1}, std::vector<int>{2}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(closed.size() == 1 ? std::to_string(closed[0]) : "all");
    const ProcessResult result =
        run_quorvine_with({"--verbose", notes, "-o", output}, {.closed = closed});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(output), document);
  }
}
#endif

}  // namespace
}  // namespace quorvine::test_support
