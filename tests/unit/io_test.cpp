/*
 * Checks how byte sources are brought into memory or left to be read on demand, and that a ZIP
 * archive reads the same either way. TrickleSource stands in for a slow, short or failing source
 * under hold_in_memory, while FileSourceTest puts real files through open_file_source. The fuzz
 * target is compiled in under a name of its own, so its entry function can be called here as an
 * ordinary function.
 */
#include "workbook_reader/io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "unit/fuzz_corpus.h"
#include "unit/zip_writer.h"
#include "workbook_reader/zip.h"

// The differential fuzz target's entry code (held and streamed archives agree), replayed over
// its corpus below.
#define LLVMFuzzerTestOneInput ZipStreamFuzzOneInput
#include "../fuzz/zip_stream_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

namespace fs = std::filesystem;

// The i / 251 term keeps the bytes from repeating every 256, so data misplaced by such a block is
// noticed: byte 0 is 0, byte 256 is 1.
std::vector<std::byte> pattern(std::size_t size) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 7 + i / 251);
  return bytes;
}

// A source that declares `declared` bytes, holds `bytes`, and gives at most `piece` bytes per
// read, counting its reads in `reads`; reads fail with EIO once `good_reads` have succeeded.
class TrickleSource final : public ByteSource {
 public:
  // The counter is held by reference so that a test can read it after giving the source away; it
  // must outlive the source.
  TrickleSource(std::vector<std::byte> bytes, std::uint64_t declared, std::size_t piece, int& reads,
                int good_reads = 1 << 30)
      : inner_(std::move(bytes)),
        declared_(declared),
        piece_(piece),
        reads_(reads),
        good_reads_(good_reads) {}
  // Declared apart from the bytes held, so a test can claim a huge size without allocating it, or
  // a size the data never reaches.
  std::uint64_t size() const override { return declared_; }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override {
    // Checked before counting, so a refused read is not in `reads`. With good_reads 3, three reads
    // pass and the fourth fails.
    if (good_reads_-- <= 0) return std::unexpected(IoError::from_os(EIO));
    ++reads_;
    return inner_.read_at(offset, out.first(std::min(out.size(), piece_)));
  }

 private:
  MemorySource inner_;
  std::uint64_t declared_;
  std::size_t piece_;
  int& reads_;
  int good_reads_;
};

// A source that holds nothing gives an empty vector, which also fails a comparison with non-empty
// bytes.
std::vector<std::byte> held(const ByteSource& source) {
  const auto bytes = source.held_bytes();
  return bytes ? std::vector<std::byte>(bytes->begin(), bytes->end()) : std::vector<std::byte>{};
}

TEST(HoldInMemory, ShortReadsAreRetriedUntilTheSizeIsReached) {
  const auto bytes = pattern(1000);
  int reads = 0;
  auto source = hold_in_memory(std::make_unique<TrickleSource>(bytes, bytes.size(), 7, reads));
  ASSERT_TRUE(source);
  // The exact count also shows that no further read follows once the declared size is reached.
  EXPECT_EQ(reads, 143);  // 142 pieces of 7 bytes and the last 6
  EXPECT_EQ(held(**source), bytes);
}

TEST(HoldInMemory, LimitIsInclusive) {
  const auto at_limit = pattern(kWholeReadLimit);
  auto source = hold_in_memory(std::make_unique<MemorySource>(at_limit));
  ASSERT_TRUE(source && (*source)->held_bytes());
  EXPECT_EQ(held(**source), at_limit);

  // One byte over: the very source comes back, and nothing was read.
  int reads = 0;
  // Only 16 bytes stand behind the declared size, so the decision must come from size() alone.
  auto over = std::make_unique<TrickleSource>(pattern(16), kWholeReadLimit + 1, 16, reads);
  const ByteSource* original = over.get();
  auto streamed = hold_in_memory(std::move(over));
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->get(), original);
  EXPECT_EQ(reads, 0);
}

TEST(HoldInMemory, SourceCutShortGivesWhatItHadAndErrorsAreKept) {
  int reads = 0;
  // Pieces of 64 and 36 bytes use up the data well before the declared 300; the result then
  // reports the 100 bytes it really has.
  auto cut = hold_in_memory(std::make_unique<TrickleSource>(pattern(100), 300, 64, reads));
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)->size(), 100u);
  EXPECT_EQ(held(**cut), pattern(100));

  // Three reads bring 30 of 100 bytes before the error, which must surface instead of a shortened
  // source.
  auto failing = hold_in_memory(std::make_unique<TrickleSource>(pattern(100), 100, 10, reads, 3));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error(), IoError::from_os(EIO));
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorvine_io_test_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run may have left; the folder is named after the test, so
    // tests of this fixture don't share files.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const std::string& name, const std::vector<std::byte>& bytes) {
    const fs::path path = folder_ / name;
    // The stream closes as the function returns, so the file is complete before the caller opens
    // the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path folder_;
};

TEST_F(FileSourceTest, SmallFilesAreReadWholeLargerOnesOnDemand) {
  for (const std::uint64_t size :
       {std::uint64_t{0}, std::uint64_t{5000}, kWholeReadLimit, kWholeReadLimit + 1}) {
    SCOPED_TRACE(size);
    const auto bytes = pattern(static_cast<std::size_t>(size));
    auto source = open_file_source(write("f" + std::to_string(size), bytes));
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->size(), size);
    EXPECT_EQ((*source)->held_bytes().has_value(), size <= kWholeReadLimit);
    std::vector<std::byte> read(bytes.size());
    ASSERT_TRUE((*source)->read_exact_at(0, read));
    EXPECT_EQ(read, bytes);
  }
}

TEST_F(FileSourceTest, HeldFileOutlivesItsFile) {
  const auto bytes = pattern(300);
  const std::string path = write("gone.xlsx", bytes);
  auto source = open_file_source(path);
  ASSERT_TRUE(source);
  // Emptied before it is removed because on POSIX systems a removed file stays readable through an
  // open descriptor; only the truncation would expose a source that still reads from disk.
  fs::resize_file(path, 0);
  fs::remove(path);
  EXPECT_EQ(held(**source), bytes);
}

// The archive reads a held source in place and any other through `read_at`: the outcome must
// not depend on which.
TEST(HeldArchive, ArchivesReadAlikeHeldOrStreamed) {
  using test_support::ZipWriter;
  const auto good = ZipWriter().stored("a.xml", "<a/>").deflated("b.xml", "<b>text</b>").bytes();
  auto cut_directory = good;
  // A ZIP end record without a comment takes 22 bytes, so cutting 30 removes it and the tail of
  // the central directory.
  cut_directory.resize(good.size() - 30);
  auto bad_offset =
      ZipWriter().add({.name = "a", .data = "x", .local_header_offset = 1000}).bytes();
  auto bad_crc = ZipWriter().add({.name = "c", .data = "hello", .crc32 = 1}).bytes();
  for (const auto& bytes : {good, cut_directory, bad_offset, bad_crc}) {
    const std::string held_outcome = outcome(std::make_unique<MemorySource>(bytes));
    EXPECT_EQ(held_outcome, outcome(std::make_unique<Streamed>(bytes)));
    // Two empty outcomes would agree without proving anything.
    EXPECT_FALSE(held_outcome.empty());
  }
  // Agreement alone could hide a shared mistake, so the good archive's contents are also compared
  // with fixed text.
  EXPECT_EQ(outcome(std::make_unique<MemorySource>(good)), "<a/>|<b>text</b>|");
}

TEST(HeldArchive, FuzzCorpusReplays) {
  test_support::replay_corpus("zip_stream", ZipStreamFuzzOneInput);
}

}  // namespace
}  // namespace workbook_reader
