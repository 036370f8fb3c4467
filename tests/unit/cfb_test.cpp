#include <gtest/gtest.h>

#include "cfb/cfb_format.h"
#include "cfb/container.h"
#include "unit/cfb_writer.h"
#include "unit/sparse_source.h"

namespace workbook_reader::cfb {
namespace {

using test_support::Bytes;
using test_support::CfbImage;
using test_support::CfbOptions;
using test_support::CfbStream;
using test_support::write_cfb;

Bytes pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::byte>((i * 7 + seed) & 0xFF);
  return b;
}

// An opened container and the source it reads from.
struct Opened {
  MemorySource source;
  std::expected<Container, CfbError> cfb;
  explicit Opened(Bytes bytes) : source(std::move(bytes)), cfb(Container::open(source)) {}
  std::expected<Bytes, CfbError> stream(std::string_view name) {
    return cfb->get_stream(name, source);
  }
};

std::string open_error(const Bytes& bytes) {
  Opened opened(bytes);
  return opened.cfb ? "opened" : opened.cfb.error().display();
}

std::string stream_error(const Bytes& bytes, std::string_view name) {
  Opened opened(bytes);
  if (!opened.cfb) return "open failed: " + opened.cfb.error().display();
  auto stream = opened.stream(name);
  return stream ? "read " + std::to_string(stream->size()) : stream.error().display();
}

const std::vector<CfbStream> kStreams = {
    {"Workbook", pattern(10000, 1)},  // regular sectors, several of them
    {"Tiny", pattern(1, 2)},
    {"Below", pattern(4095, 3)},   // the largest mini stream
    {"Cutoff", pattern(4096, 4)},  // the smallest regular stream
    {"Empty", {}},
};

TEST(Cfb, ReadsEveryStreamWithEitherSectorSizeAndVersion) {
  const CfbOptions layouts[] = {{9, 3, false}, {12, 4, false}, {12, 3, false}, {9, 3, true}};
  for (const auto& layout : layouts) {
    Opened opened(write_cfb(kStreams, layout).bytes);
    ASSERT_TRUE(opened.cfb) << opened.cfb.error().display();
    EXPECT_EQ(opened.cfb->entries()[0].name, "Root Entry");
    for (const auto& s : kStreams) {
      auto stream = opened.stream(s.name);
      ASSERT_TRUE(stream) << s.name << ": " << stream.error().display();
      EXPECT_EQ(*stream, s.data) << s.name << " with sector shift " << layout.sector_shift;
    }
  }
}

// Names compare without regard to case, an exact spelling first: Crystal Reports writes the
// workbook stream as "BOOK".
TEST(Cfb, LookupPrefersTheExactNameThenIgnoresCase) {
  Opened opened(
      write_cfb({{"BOOK", pattern(5, 1)}, {"book", pattern(6, 2)}, {"Tiny", pattern(7, 3)}}).bytes);
  ASSERT_TRUE(opened.cfb);
  const std::pair<std::string_view, std::string> cases[] = {
      {"BOOK", "read 5"},
      {"book", "read 6"},
      {"Book", "read 5"},
      {"tINY", "read 7"},
      {"Tin", "Cannot find Tin stream"},
      {"Workbook", "Cannot find Workbook stream"},
  };
  for (const auto& [name, expected] : cases) {
    auto stream = opened.stream(name);
    EXPECT_EQ(stream ? "read " + std::to_string(stream->size()) : stream.error().display(),
              expected)
        << name;
    EXPECT_EQ(opened.cfb->has_entry(name), stream.has_value()) << name;
  }
  EXPECT_EQ(opened.stream("Work").error().debug(), "StreamNotFound(\"Work\")");
}

TEST(Cfb, NameEndsAtItsFirstNul) {
  CfbImage image = write_cfb({{"Book", pattern(10, 0)}});
  // "Book", NUL, then garbage in the rest of the 64-byte name field.
  image.set_u32(image.dir_entry(1, 10), 0x00580041);
  Opened opened(image.bytes);
  ASSERT_TRUE(opened.cfb);
  EXPECT_EQ(opened.cfb->entries()[1].name, "Book");
}

TEST(Cfb, HeaderChecksInOrder) {
  const Bytes valid = write_cfb(kStreams).bytes;
  auto patched = [&](std::size_t offset, std::uint16_t value) {
    CfbImage image;
    image.bytes = valid;
    image.set_u16(offset, value);
    return image.bytes;
  };
  EXPECT_EQ(open_error(Bytes(valid.begin(), valid.begin() + 511)),
            "I/O error: failed to fill whole buffer");
  EXPECT_EQ(open_error(patched(0, 0xCFD1)), "Invalid OLE signature (not an office document?)");
  EXPECT_EQ(open_error(patched(header_field::kSectorShift, 10)),
            "Invalid sector shift, expecting 0x09 or 0x0C found A");
  EXPECT_EQ(open_error(patched(header_field::kMiniSectorShift, 7)),
            "Invalid minisector shift, expecting 0x06 found 7");
  // The sector shift is checked before the mini sector shift.
  CfbImage both;
  both.bytes = patched(header_field::kSectorShift, 0x0101);
  both.set_u16(header_field::kMiniSectorShift, 0);
  EXPECT_EQ(open_error(both.bytes), "Invalid sector shift, expecting 0x09 or 0x0C found 101");
  // 4096-byte sectors: the whole first sector is the header.
  const Bytes big = write_cfb(kStreams, {12, 4, false}).bytes;
  EXPECT_EQ(open_error(Bytes(big.begin(), big.begin() + 4000)),
            "I/O error: failed to fill whole buffer");
}

TEST(Cfb, RootWithoutMiniStreamIsEmptyOnlyForVersion4) {
  // Only a regular stream: the root's start is the end-of-chain mark.
  const std::vector<CfbStream> regular_only = {{"Workbook", pattern(5000, 9)}};
  Opened v3(write_cfb(regular_only, {9, 3, false}).bytes);
  ASSERT_TRUE(v3.cfb);
  EXPECT_EQ(v3.stream("Workbook")->size(), 5000u);
  EXPECT_EQ(open_error(write_cfb(regular_only, {12, 4, false}).bytes), "Empty Root directory");
}

TEST(Cfb, ShortFinalSectorAndZeroSize) {
  CfbImage image = write_cfb({{"Workbook", pattern(5000, 5)}, {"Small", pattern(100, 6)}});
  // The file ends 100 bytes into the stream's last sector.
  Bytes cut = image.bytes;
  cut.resize(image.sector_offset(image.stream_starts[0] + 9) + 100);
  Opened opened(cut);
  ASSERT_TRUE(opened.cfb);
  auto stream = opened.stream("Workbook");
  ASSERT_TRUE(stream);
  EXPECT_EQ(*stream, Bytes(image.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                     image.sector_offset(image.stream_starts[0])),
                           image.bytes.begin() + static_cast<std::ptrdiff_t>(cut.size())));
  // A recorded size of 0 returns the whole chain: both mini sectors of "Small".
  image.set_u32(image.dir_entry(2, entry_field::kStreamSize), 0);
  Opened zero(image.bytes);
  ASSERT_TRUE(zero.cfb);
  EXPECT_EQ(zero.stream("Small")->size(), 128u);
}

TEST(Cfb, DifatMarksAreSkipped) {
  CfbImage image = write_cfb(kStreams);
  // Header DIFAT: free, end of chain, then the FAT sector.
  image.set_u32(header_field::kDifat, kFreeSect);
  image.set_u32(header_field::kDifat + 4, kEndOfChain);
  image.set_u32(header_field::kDifat + 8, image.fat_sectors[0]);
  Opened opened(image.bytes);
  ASSERT_TRUE(opened.cfb) << opened.cfb.error().display();
  EXPECT_EQ(*opened.stream("Workbook"), kStreams[0].data);
}

// Hostile chains and tables: each an orderly error, none a hang or a read outside the data.
TEST(Cfb, BrokenChainsFailWithClearMessages) {
  const CfbImage base = write_cfb(kStreams);
  const std::uint32_t workbook = base.stream_starts[0];
  struct Case {
    const char* name;
    void (*patch)(CfbImage&, std::uint32_t workbook);
    const char* stream;
    std::string expected;
  } cases[] = {
      {"regular chain loops", [](CfbImage& i, std::uint32_t w) { i.set_fat(w + 5, w + 2); },
       "Workbook", "Sector chain in the FAT does not end"},
      {"link past the end of the FAT",
       [](CfbImage& i, std::uint32_t w) { i.set_fat(w, 0x00FFFFFF); }, "Workbook",
       "Sector FFFFFF is outside the FAT"},
      {"free sector inside a chain", [](CfbImage& i, std::uint32_t w) { i.set_fat(w, 0xFFFFFFFF); },
       "Workbook", "Sector FFFFFFFF is outside the FAT"},
      {"sector past the end of the file", [](CfbImage& i, std::uint32_t w) { i.set_fat(w, 120); },
       "Workbook", "Sector 78 lies past the end of the file"},
      {"mini chain loops", [](CfbImage& i, std::uint32_t) { i.set_mini_fat(3, 1); }, "Below",
       "Sector chain in the mini FAT does not end"},
      {"mini chain past the mini stream",
       [](CfbImage& i, std::uint32_t) { i.set_mini_fat(1, 127); }, "Below",
       "Mini sector 7F lies past the end of the mini stream"},
  };
  for (const auto& c : cases) {
    CfbImage image = base;
    c.patch(image, workbook);
    EXPECT_EQ(stream_error(image.bytes, c.stream), c.expected) << c.name;
  }
}

TEST(Cfb, BrokenTablesFailTheOpen) {
  // The directory's own chain loops.
  CfbImage loop = write_cfb(kStreams);
  loop.set_fat(loop.dir_start, loop.dir_start);
  EXPECT_EQ(open_error(loop.bytes), "Sector chain in the FAT does not end");

  // The file ends inside the FAT sector.
  CfbImage cut = write_cfb(kStreams);
  cut.bytes.resize(512 + 100);
  EXPECT_EQ(open_error(cut.bytes), "FAT sector cut short by the end of the file");

  // A DIFAT sector whose link points back to itself, and one cut short.
  CfbImage difat = write_cfb(kStreams, {9, 3, true});
  // The link to the next DIFAT sector is the sector's last entry.
  difat.set_u32(difat.sector_offset(difat.difat_start) + 512 - 4, difat.difat_start);
  EXPECT_EQ(open_error(difat.bytes), "Sector chain in the DIFAT does not end");
  CfbImage difat_cut = write_cfb(kStreams, {9, 3, true});
  difat_cut.bytes.resize(difat_cut.sector_offset(difat_cut.difat_start) + 10);
  EXPECT_EQ(open_error(difat_cut.bytes), "DIFAT sector cut short by the end of the file");

  // The DIFAT names a sector past the end of the file.
  CfbImage far = write_cfb(kStreams);
  far.set_u32(header_field::kDifat, 0x10000);
  EXPECT_EQ(open_error(far.bytes), "Sector 10000 lies past the end of the file");
  EXPECT_EQ(Opened(far.bytes).cfb.error().debug(), "SectorPastEnd(65536)");
}

TEST(Cfb, DeclaredSizesBeyondTheFileAllocateNothingExtra) {
  // Sizes far beyond the file: the stream is its chain, the tables what the file holds.
  CfbImage image = write_cfb(kStreams, {12, 4, false});
  image.set_u32(image.dir_entry(1, entry_field::kStreamSize), 0xFFFFFFFF);
  // The high half of the 64-bit size, which counts with 4096-byte sectors.
  image.set_u32(image.dir_entry(1, entry_field::kStreamSize + 4), 0x3FFFFFFF);
  image.set_u32(header_field::kNumberOfMiniFatSectors, 0xFFFFFFFF);
  image.set_u32(header_field::kNumberOfDirectorySectors, 0xFFFFFFFF);
  Opened opened(image.bytes);
  ASSERT_TRUE(opened.cfb) << opened.cfb.error().display();
  EXPECT_EQ(opened.stream("Workbook")->size(), 12288u);  // three whole sectors

  // A DIFAT that lists the same FAT sector 109 times yields a FAT no larger than the file.
  CfbImage repeated = write_cfb(kStreams);
  for (std::size_t i = 0; i < kHeaderDifatEntries; ++i)
    repeated.set_u32(header_field::kDifat + 4 * i, repeated.fat_sectors[0]);
  Opened many(repeated.bytes);
  ASSERT_TRUE(many.cfb) << many.cfb.error().display();
  EXPECT_EQ(*many.stream("Cutoff"), kStreams[3].data);
}

// A file's apparent size costs nothing: a valid container at the start of a 100 GiB sparse file,
// and one whose only FAT sector is the last sector of a 1.5 GiB file, open and give their
// streams reading only the sectors their chains pass through.
TEST(Cfb, OnlyTheSectorsTheChainsNeedAreRead) {
  const CfbImage image = write_cfb(kStreams);
  constexpr std::uint64_t kLastSector = (std::uint64_t{3} << 20) - 2;
  CfbImage moved = image;
  moved.set_u32(header_field::kDifat, static_cast<std::uint32_t>(kLastSector));
  const std::size_t fat = image.sector_offset(image.fat_sectors[0]);
  test_support::SparseSource grown(std::uint64_t{100} << 30);
  grown.put(0, image.bytes);
  test_support::SparseSource fat_last((kLastSector + 2) * 512);
  fat_last.put(0, moved.bytes)
      .put((kLastSector + 1) * 512,
           Bytes(image.bytes.begin() + fat, image.bytes.begin() + fat + 512));
  for (test_support::SparseSource* source : {&grown, &fat_last}) {
    auto cfb = Container::open(*source);
    ASSERT_TRUE(cfb) << cfb.error().display();
    for (const CfbStream& stream : kStreams)
      EXPECT_EQ(*cfb->get_stream(stream.name, *source), stream.data);
    EXPECT_LE(source->bytes_read(), image.bytes.size() + 512);
  }
}

}  // namespace
}  // namespace workbook_reader::cfb
