#include "workbook_reader/zip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "unit/fuzz_corpus.h"
#include "unit/sparse_source.h"
#include "unit/zip_writer.h"

// The fuzz target's entry code, replayed over its corpus below.
#define LLVMFuzzerTestOneInput ZipFuzzOneInput
#include "../fuzz/zip_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

using test_support::crc32_of;
using test_support::deflate_raw;
using test_support::ZipEntryPlan;
using test_support::ZipWriter;

std::expected<std::string, IoError> read_all(ZipEntryReader& entry) {
  std::string out;
  for (;;) {
    auto chunk = entry.next();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->kind == Chunk::Kind::End) return out;
    out.append(reinterpret_cast<const char*>(chunk->bytes.data()), chunk->bytes.size());
  }
}

std::expected<ZipArchive, ZipError> open_bytes(std::vector<std::byte> bytes) {
  return ZipArchive::open(std::make_unique<MemorySource>(std::move(bytes)));
}

// The text of entry `name`, or the display text of the first error.
std::string read_entry(const ZipWriter& writer, std::string_view name) {
  auto archive = ZipArchive::open(writer.source());
  if (!archive) return "open: " + archive.error().display();
  auto entry = archive->by_name(name);
  if (!entry) return "lookup: " + entry.error().display();
  auto text = read_all(*entry);
  return text ? *text : "read: " + text.error().display();
}

// Varied bytes that deflate does not shrink to nothing.
std::string sample_text(std::size_t size) {
  std::string text;
  for (std::uint32_t x = 1; text.size() < size;) {
    x = x * 1103515245 + 12345;
    text += "<c r=\"A" + std::to_string(x % 1000) + "\"><v>" + std::to_string(x >> 16) + "</v></c>";
  }
  text.resize(size);
  return text;
}

TEST(Zip, ReadsStoredAndDeflatedEntriesInEveryLayout) {
  const std::string big = sample_text(300000);
  struct Layout {
    const char* name;
    ZipWriter writer;
  } layouts[] = {
      {"plain", ZipWriter()},
      {"zip64", ZipWriter().zip64()},
      {"comment", ZipWriter().comment("made by a test")},
      // A comment holding the end record's signature must not be taken for the record.
      {"signature in comment", ZipWriter().comment(std::string("PK\x05\x06", 4) + "xyz")},
  };
  for (auto& [name, writer] : layouts) {
    writer.stored("mimetype", "application/test").deflated("xl/big.xml", big).stored("empty", "");
    auto archive = ZipArchive::open(writer.source());
    ASSERT_TRUE(archive) << name << ": " << archive.error().display();
    ASSERT_EQ(archive->entry_count(), 3u) << name;
    EXPECT_EQ(archive->name_of(1), "xl/big.xml") << name;
    EXPECT_EQ(read_entry(writer, "mimetype"), "application/test") << name;
    EXPECT_EQ(read_entry(writer, "xl/big.xml"), big) << name;
    EXPECT_EQ(read_entry(writer, "empty"), "") << name;
  }
}

// The CRC-32 check folds 16-byte blocks where the processor can, and the rest byte by byte:
// entries of every length around those steps pass it, stored or deflated.
TEST(Zip, EntriesOfEveryLengthPassTheirCheck) {
  ZipWriter writer;
  std::vector<std::string> names;
  for (std::size_t size = 0; size < 200; ++size) names.push_back(std::to_string(size));
  // Past 200, the edges of the checksum's 256-byte steps and of the 64 KiB buffers.
  for (std::size_t size :
       {255, 256, 257, 271, 511, 512, 527, 1000, 4113, 65535, 65536, 65537, 200003})
    names.push_back(std::to_string(size));
  for (const std::string& name : names) {
    const std::string data = sample_text(std::stoul(name));
    writer.stored("s" + name, data).deflated("d" + name, data);
  }
  auto archive = ZipArchive::open(writer.source());
  ASSERT_TRUE(archive);
  for (const std::string& name : names) {
    const std::string data = sample_text(std::stoul(name));
    for (const std::string& entry_name : {"s" + name, "d" + name}) {
      auto entry = archive->by_name(entry_name);
      ASSERT_TRUE(entry) << entry_name;
      auto text = read_all(*entry);
      EXPECT_EQ(text ? *text : text.error().display(), data) << entry_name;
    }
  }
}

// Bytes that deflate cannot shrink: their compressed data outgrows the 64 KiB input buffer
// while the output still fits one output buffer, or just does not.
TEST(Zip, IncompressibleEntriesAcrossBufferEdges) {
  ZipWriter writer;
  const std::size_t sizes[] = {65530, 65536, 70000, 140000};
  auto noise = [](std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 7;
    for (char& c : bytes) x = x * 1103515245 + 12345, c = static_cast<char>(x >> 24);
    return bytes;
  };
  for (const std::size_t size : sizes) writer.deflated(std::to_string(size), noise(size));
  auto archive = ZipArchive::open(writer.source());
  ASSERT_TRUE(archive);
  for (const std::size_t size : sizes) {
    auto entry = archive->by_name(std::to_string(size));
    ASSERT_TRUE(entry) << size;
    auto bytes = read_all(*entry);
    EXPECT_EQ(bytes ? *bytes : bytes.error().display(), noise(size)) << size;
  }
}

// A source that hands out at most `most` bytes per read, as a pipe or a network share may.
class TricklingSource final : public ByteSource {
 public:
  TricklingSource(std::vector<std::byte> bytes, std::size_t most)
      : inner_(std::move(bytes)), most_(most) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override {
    return inner_.read_at(offset, out.first(std::min(out.size(), most_)));
  }

 private:
  MemorySource inner_;
  std::size_t most_;
};

// The inflater gets its compressed bytes in pieces of any size, down to one byte, and may stop
// in the middle of any symbol or block header.
TEST(Zip, CompressedBytesArrivingInSmallPiecesInflateTheSame) {
  const std::string text = sample_text(70000);
  const auto bytes = ZipWriter().deflated("d", text).stored("s", text).deflated("e", "").bytes();
  for (const std::size_t most : {1, 7, 4096}) {
    auto archive = ZipArchive::open(std::make_unique<TricklingSource>(bytes, most));
    ASSERT_TRUE(archive) << most;
    for (const auto& [name, expected] : {std::pair{"d", text}, {"s", text}, {"e", ""}}) {
      auto entry = archive->by_name(name);
      ASSERT_TRUE(entry) << name;
      auto read = read_all(*entry);
      EXPECT_EQ(read ? *read : read.error().display(), expected) << name << " by " << most;
    }
  }
}

TEST(Zip, LookupIsExactAndTellsAMissingEntryApart) {
  auto archive = ZipArchive::open(ZipWriter().deflated("xl/workbook.xml", "x").source());
  ASSERT_TRUE(archive);
  for (const char* name : {"XL/Workbook.xml", "xl/workbook.xml ", "/xl/workbook.xml", "xl"}) {
    auto entry = archive->by_name(name);
    ASSERT_FALSE(entry) << name;
    EXPECT_TRUE(entry.error().is_file_not_found()) << name;
    EXPECT_EQ(entry.error().display(), "specified file not found in archive");
  }
  EXPECT_TRUE(archive->by_name("xl/workbook.xml"));
}

TEST(Zip, ReadExactAcrossChunksAndPastTheEnd) {
  const std::string text = sample_text(200000);
  auto archive = ZipArchive::open(ZipWriter().deflated("a", text).source());
  ASSERT_TRUE(archive);
  auto entry = archive->by_name("a");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size(), text.size());
  std::string head(100000, '\0');  // more than one output buffer
  ASSERT_TRUE(entry->read_exact(std::as_writable_bytes(std::span(head))));
  EXPECT_EQ(head, text.substr(0, head.size()));
  auto rest = read_all(*entry);  // the stream goes on where read_exact stopped
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, text.substr(head.size()));

  auto again = archive->by_name("a");
  std::string too_much(text.size() + 1, '\0');
  auto read = again->read_exact(std::as_writable_bytes(std::span(too_much)));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), IoError::UnexpectedEof{});
}

TEST(Zip, DamagedOrForeignArchivesFailToOpen) {
  const auto good = ZipWriter().deflated("a", "alpha").stored("b", "beta").bytes();
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> values) {
    auto bytes = good;
    for (const std::uint8_t v : values) bytes[at++] = std::byte(v);
    return bytes;
  };
  const std::size_t end = good.size() - 22;  // the end record
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    const char* message;
  } cases[] = {
      {"empty file", {}, "invalid Zip archive"},
      {"text file", std::vector<std::byte>(40, std::byte('x')), "invalid Zip archive"},
      {"directory offset past the end", with(end + 16, {0xF0, 0xFF, 0, 0}), "invalid Zip archive"},
      {"directory size past the end", with(end + 12, {0xFF, 0xFF, 0, 0}), "invalid Zip archive"},
      {"directory offset off by one",
       with(end + 16, {static_cast<std::uint8_t>(std::to_integer<int>(good[end + 16]) + 1)}),
       "invalid Zip archive"},
      {"entry count too high", with(end + 8, {3, 0, 3, 0}), "invalid Zip archive"},
      {"entry count too low", with(end + 8, {1, 0, 1, 0}), "invalid Zip archive"},
      {"entries on other disks", with(end + 8, {1, 0}), "unsupported Zip archive"},
      {"second disk", with(end + 4, {1, 0}), "unsupported Zip archive"},
  };
  for (const auto& c : cases) {
    auto archive = open_bytes(c.bytes);
    ASSERT_FALSE(archive) << c.name;
    EXPECT_EQ(archive.error().display(), c.message) << c.name;
  }
  // Cut anywhere, the archive fails to open (the end record is gone) or opens whole.
  for (std::size_t size = 0; size < good.size(); ++size) {
    auto archive = open_bytes({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)});
    EXPECT_FALSE(archive) << size;
  }
}

TEST(Zip, EntriesThatCannotBeReadFailTheLookup) {
  auto lookup = [](ZipEntryPlan plan) {
    plan.name = "a";
    auto archive = ZipArchive::open(ZipWriter().add(plan).stored("z", "zz").source());
    EXPECT_TRUE(archive);
    auto entry = archive->by_name("a");
    return entry ? std::string("opened") : entry.error().display();
  };
  EXPECT_EQ(lookup({.data = "x", .flags = 1}), "unsupported Zip archive");    // encrypted
  EXPECT_EQ(lookup({.data = "x", .method = 12}), "unsupported Zip archive");  // bzip2
  EXPECT_EQ(lookup({.data = "x", .method = 9}), "unsupported Zip archive");   // deflate64
  EXPECT_EQ(lookup({.data = "x", .local_header_offset = 5}), "invalid Zip archive");
  EXPECT_EQ(lookup({.data = "x", .local_header_offset = 1u << 30}), "invalid Zip archive");
  EXPECT_EQ(lookup({.data = "x", .compressed_size = 1u << 30}), "invalid Zip archive");
  EXPECT_EQ(lookup({.data = "xy", .deflate = false, .uncompressed_size = 3}),
            "invalid Zip archive");
}

TEST(Zip, DataThatDisagreesWithTheDirectoryIsAnErrorNotATruncation) {
  const std::string text = sample_text(5000);
  const std::string packed = deflate_raw(text);
  struct Case {
    const char* name;
    ZipEntryPlan plan;
    const char* message;
  } cases[] = {
      {"CRC-32", {.data = text, .crc32 = crc32_of(text) ^ 1}, "CRC-32 mismatch"},
      {"stored CRC-32", {.data = text, .deflate = false, .crc32 = 7}, "CRC-32 mismatch"},
      {"declared too large",
       {.data = text, .uncompressed_size = text.size() + 1},
       "entry data shorter than its declared size"},
      {"declared too small",
       {.data = text, .uncompressed_size = text.size() - 1},
       "entry data longer than its declared size"},
      {"declared empty",
       {.data = text, .uncompressed_size = 0},
       "entry data longer than its declared size"},
      {"deflate data cut",
       {.data = text, .stored_bytes = packed.substr(0, packed.size() / 2)},
       "deflate data cut short"},
      {"not deflate data",
       {.data = text, .stored_bytes = std::string(64, '\xFF')},
       "invalid deflate data"},
      // A huge declared size with little data: streamed, never allocated.
      {"huge declared size",
       {.data = text, .uncompressed_size = 0xFFFFFF00},
       "entry data shorter than its declared size"},
  };
  for (auto& c : cases) {
    c.plan.name = "a";
    for (bool zip64 : {false, true}) {
      ZipWriter writer;
      if (zip64) writer.zip64();
      writer.add(c.plan);
      EXPECT_EQ(read_entry(writer, "a"), std::string("read: ") + c.message) << c.name;
    }
  }
  ZipWriter zip64;
  zip64.zip64().add({.name = "a", .data = text, .uncompressed_size = std::uint64_t(1) << 62});
  EXPECT_EQ(read_entry(zip64, "a"), "read: entry data shorter than its declared size");
}

// A deflate stream of `gigabytes` GiB of zeros in a few megabytes: one mebibyte of zeros
// compressed with a full flush (no reference reaches back before it), repeated, then an empty
// final block.
std::string zero_bomb(int gigabytes) {
  const std::string block = deflate_raw(std::string(1 << 20, '\0'), Z_FULL_FLUSH);
  std::string bomb;
  bomb.reserve(block.size() * 1024 * static_cast<std::size_t>(gigabytes) + 2);
  for (int i = 0; i < 1024 * gigabytes; ++i) bomb += block;
  return bomb + std::string("\x03\x00", 2);
}

TEST(Zip, ABombIsBoundByItsDeclaredSize) {
  const std::string bomb = zero_bomb(4);
  ASSERT_LT(bomb.size(), 8u << 20);
  const std::uint64_t declared = 1 << 20;
  auto archive = ZipArchive::open(ZipWriter()
                                      .add({.name = "xl/sharedStrings.xml",
                                            .stored_bytes = bomb,
                                            .crc32 = crc32_of(std::string(declared, '\0')),
                                            .uncompressed_size = declared})
                                      .source());
  ASSERT_TRUE(archive);
  auto entry = archive->by_name("xl/sharedStrings.xml");
  ASSERT_TRUE(entry);
  std::uint64_t produced = 0;
  for (;;) {
    auto chunk = entry->next();
    if (!chunk) {
      EXPECT_EQ(chunk.error().display(), "entry data longer than its declared size");
      break;
    }
    ASSERT_EQ(chunk->kind, Chunk::Kind::Data) << "the bomb was read to its end";
    produced += chunk->bytes.size();
  }
  EXPECT_EQ(produced, declared);
}

// An end record that says the directory fills 3 GiB of a sparse file: the directory is read a
// window at a time and fails at its first record, having read about a mebibyte, not 3 GiB.
TEST(Zip, ADirectoryClaimingAHoleFailsAtItsFirstRecord) {
  constexpr std::uint64_t kDirectorySize = std::uint64_t{3} << 30;
  std::vector<std::byte> end_record(22);
  const auto put = [&](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) end_record[at + i] = std::byte(value >> (8 * i) & 0xFF);
  };
  put(0, 0x06054B50, 4);       // signature
  put(12, kDirectorySize, 4);  // directory size; its offset (16) and every count are 0
  test_support::SparseSource source(kDirectorySize + end_record.size());
  source.put(kDirectorySize, end_record);
  const auto read_count = source.read_count();
  auto archive = ZipArchive::open(std::make_unique<test_support::SparseSource>(std::move(source)));
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().display(), "invalid Zip archive");
  EXPECT_LE(*read_count, (std::uint64_t{1} << 20) + (1 << 17));  // a window, and the end search
}

// A source whose reads fail once `good_reads` reads have succeeded.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::vector<std::byte> bytes, int good_reads)
      : inner_(std::move(bytes)), good_reads_(good_reads) {}
  std::uint64_t size() const override { return inner_.size(); }
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset,
                                              std::span<std::byte> out) override {
    if (good_reads_-- <= 0) return std::unexpected(IoError::from_os(EIO));
    return inner_.read_at(offset, out);
  }

 private:
  MemorySource inner_;
  int good_reads_;
};

TEST(Zip, IoErrorsKeepTheirOwnText) {
  const auto bytes = ZipWriter().stored("a", sample_text(100)).bytes();
  const std::string os_text = IoError::from_os(EIO).display();

  auto unreadable = ZipArchive::open(std::make_unique<FailingSource>(bytes, 0));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().display(), os_text);

  // The end records, the directory and the local header are readable, the entry's data is not.
  auto archive = ZipArchive::open(std::make_unique<FailingSource>(bytes, 4));
  ASSERT_TRUE(archive);
  auto entry = archive->by_name("a");
  ASSERT_TRUE(entry);
  auto read = read_all(*entry);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), os_text);
}

TEST(Zip, FuzzCorpusReplays) { test_support::replay_corpus("zip", ZipFuzzOneInput); }

}  // namespace
}  // namespace workbook_reader
