#include "workbook_reader/package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/parts.h"
#include "package/read_ahead.h"
#include "package/xml_part.h"
#include "unit/zip_writer.h"

namespace workbook_reader::package {
namespace {

using test_support::deflate_raw;
using test_support::ZipEntryPlan;
using test_support::ZipWriter;

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// A package of a stored filler entry of `filler` bytes and the parts "a", "b" and "c" of a few
// bytes each that declare the sizes `declared`.
ZipWriter package_declaring(std::size_t filler, const std::uint64_t (&declared)[3]) {
  ZipWriter writer;
  writer.stored("filler", std::string(filler, 'f'));
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i)
    writer.add({.name = names[i], .data = "<x/>", .uncompressed_size = declared[i]});
  return writer;
}

// Parts opened in turn spend one budget: 256 MiB, or 100 times the compressed bytes of the
// parts opened when that is more. A filler the reader never opens lifts nothing, whatever the
// size of the file; opened, its bytes count. "a" and "b" fill the budget exactly, and "c" asks
// one byte more than its own compressed bytes add.
TEST(PackageParts, TheBudgetFollowsTheCompressedBytesOfThePartsOpened) {
  constexpr std::size_t kFiller = std::size_t{4} << 20;
  for (const bool open_filler : {false, true}) {
    auto sized = ZipArchive::open(package_declaring(kFiller, {0, 0, 0}).source());
    ASSERT_TRUE(sized);
    std::uint64_t compressed = 0;
    std::vector<std::uint64_t> budget;  // after each part opened, the filler first if it is
    for (std::size_t i = open_filler ? 0 : 1; i < sized->entry_count(); ++i) {
      compressed += sized->entry(i).compressed_size;
      budget.push_back(std::max(InflateBudget::kSmallest, 100 * compressed));
    }
    const std::size_t a = open_filler ? 1 : 0;
    const std::uint64_t declared[3] = {budget[a] - (open_filler ? kFiller : 0),
                                       budget[a + 1] - budget[a],
                                       budget[a + 2] - budget[a + 1] + 1};
    const ZipWriter writer = package_declaring(kFiller, declared);
    auto archive = ZipArchive::open(writer.source());
    ASSERT_TRUE(archive);
    Parts parts(*archive);
    if (open_filler) {
      EXPECT_TRUE(parts.open("filler").has_value());
    }
    EXPECT_TRUE(parts.open("a").has_value()) << open_filler;
    EXPECT_TRUE(parts.open("b").has_value()) << open_filler;
    auto refused = parts.open("c");
    ASSERT_FALSE(refused) << open_filler;
    ASSERT_TRUE(refused.error().is<PackageError::PartTooLarge>());
    const auto& too_large = std::get<PackageError::PartTooLarge>(refused.error().value());
    EXPECT_EQ(too_large.name, "c");
    EXPECT_EQ(too_large.declared_size, declared[2]);
  }
}

// A part whose declared compressed size is padding after a small deflate stream passes the
// declared check, but stops as soon as what it inflates outgrows the bytes actually read; an
// honest part of the same sizes reads to its end.
TEST(PackageParts, APartStopsWhenItInflatesBeyondTheBytesRead) {
  const std::string zeros(std::size_t{32} << 20, '\0');
  const std::string bomb = deflate_raw(zeros);
  const std::string padding(512 * 1024, 'p');
  for (const bool padded : {false, true}) {
    const ZipWriter writer = ZipWriter().add(
        {.name = "x", .data = zeros, .stored_bytes = padded ? bomb + padding : bomb});
    auto archive = ZipArchive::open(writer.source());
    ASSERT_TRUE(archive);
    Parts parts(*archive, InflateBudget(std::uint64_t{1} << 20));
    auto part = parts.open_required("x");
    ASSERT_EQ(part.has_value(), padded) << "refused up front unless padded";
    if (!part) continue;
    auto finished = part->finish();
    ASSERT_FALSE(finished);
    ASSERT_TRUE(finished.error().is<PackageError::DamagedPart>());
    EXPECT_EQ(std::get<PackageError::DamagedPart>(finished.error().value()).error,
              IoError(IoError::EntryData{EntryFault::BeyondBudget}));
  }
}

TEST(PackageParts, MissingAndUnreadableParts) {
  const ZipWriter writer =
      ZipWriter().deflated("here", "<x/>").add({.name = "locked", .data = "<x/>", .flags = 1});
  auto archive = ZipArchive::open(writer.source());
  ASSERT_TRUE(archive);
  Parts parts(*archive);

  auto optional = parts.open("absent");
  ASSERT_TRUE(optional);
  EXPECT_FALSE(optional->has_value());
  auto required = parts.open_required("absent");
  ASSERT_FALSE(required);
  ASSERT_TRUE(required.error().is<PackageError::PartNotFound>());
  EXPECT_EQ(std::get<PackageError::PartNotFound>(required.error().value()).name, "absent");

  auto locked = parts.open_required("locked");
  ASSERT_FALSE(locked);
  ASSERT_TRUE(locked.error().is<PackageError::Zip>());
  EXPECT_TRUE(std::holds_alternative<ZipError::UnsupportedArchive>(
      std::get<PackageError::Zip>(locked.error().value()).error.value()));

  auto here = parts.open_required("here");
  ASSERT_TRUE(here);
  EXPECT_EQ(here->name(), "here");
}

// Reads part "p" of `plan`'s package up to its `a` end tag, as a reader step does.
std::expected<void, PackageError> read_to_end_tag(ZipEntryPlan plan) {
  plan.name = "p";
  const ZipWriter writer = ZipWriter().add(std::move(plan));
  auto archive = ZipArchive::open(writer.source());
  if (!archive) return std::unexpected(PackageError(std::move(archive.error())));
  Parts parts(*archive);
  auto part = parts.open_required("p");
  if (!part) return std::unexpected(std::move(part.error()));
  return read_xml_part(*part, [](XmlReader& reader) {
    return for_each_start(reader, "a",
                          [](const XmlEvent&) { return std::expected<void, PackageError>(); });
  });
}

// Damage the step meets while it reads is an XML error; damage in what is left after the last
// tag it needs is found when the part is finished, and names the part.
TEST(XmlPart, DamageIsFoundWhereverItLies) {
  const std::string long_part = "<a/>" + std::string(100000, ' ');  // the spaces are left unread
  // Stored, so compressed no more than its size: read ahead on a thread, which is stopped at the
  // end tag, long before the part's end.
  const std::string large_part = "<a/>" + std::string(std::size_t{9} << 20, ' ');
  struct Case {
    const char* name;
    ZipEntryPlan plan;
    std::optional<EntryFault> in_xml, after_end_tag;  // neither: the part reads fine
  } cases[] = {
      {"sound", {.data = long_part}, {}, {}},
      {"large, read ahead", {.data = large_part, .deflate = false}, {}, {}},
      {"large, read ahead, CRC-32 mismatch",
       {.data = large_part, .deflate = false, .crc32 = 7},
       {},
       EntryFault::CrcMismatch},
      {"CRC-32 mismatch", {.data = long_part, .crc32 = 7}, {}, EntryFault::CrcMismatch},
      {"CRC-32 mismatch, stored",
       {.data = "<a/>", .deflate = false, .crc32 = 7},
       {},
       EntryFault::CrcMismatch},
      {"longer than declared", {.data = long_part, .uncompressed_size = 9}, {}, EntryFault::Longer},
      {"shorter than declared",
       {.data = long_part, .uncompressed_size = long_part.size() + 1},
       {},
       EntryFault::Shorter},
      {"not deflate data",
       {.data = long_part, .stored_bytes = "\xFF\xFF"},
       EntryFault::InvalidDeflate,
       {}},
  };
  for (const auto& c : cases) {
    auto read = read_to_end_tag(c.plan);
    if (!c.in_xml && !c.after_end_tag) {
      EXPECT_TRUE(read) << c.name << ": " << read.error().display();
    } else if (c.after_end_tag) {
      ASSERT_FALSE(read) << c.name;
      ASSERT_TRUE(read.error().is<PackageError::DamagedPart>()) << c.name;
      const auto& damaged = std::get<PackageError::DamagedPart>(read.error().value());
      EXPECT_EQ(damaged.name, "p");
      EXPECT_EQ(damaged.error, IoError(IoError::EntryData{*c.after_end_tag})) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      ASSERT_TRUE(read.error().is<PackageError::Xml>()) << c.name;
      const auto& xml = std::get<PackageError::Xml>(read.error().value()).error;
      ASSERT_TRUE(std::holds_alternative<XmlError::Io>(xml.value())) << c.name;
      EXPECT_EQ(std::get<XmlError::Io>(xml.value()).error, IoError(IoError::EntryData{*c.in_xml}))
          << c.name;
    }
  }
}

// A stream of some bytes, then an error.
class FailingStream final : public ChunkStream {
 public:
  explicit FailingStream(std::span<const std::byte> bytes) : bytes_(bytes, 1000) {}
  std::expected<Chunk, IoError> next() override {
    auto chunk = bytes_.next();
    if (chunk->kind == Chunk::Kind::End) return std::unexpected(IoError(IoError::UnexpectedEof{}));
    return chunk;
  }

 private:
  SpanStream bytes_;
};

// Every chunk of `stream` up to its end or error, joined, and how it ended.
std::pair<std::string, std::expected<Chunk, IoError>> drain(ChunkStream& stream) {
  std::string bytes;
  for (;;) {
    auto chunk = stream.next();
    if (!chunk || chunk->kind == Chunk::Kind::End) return {bytes, chunk};
    for (const std::byte b : chunk->bytes) bytes.push_back(static_cast<char>(b));
  }
}

TEST(ReadAhead, GivesTheSourcesBytesThenHowItEnded) {
  std::string text;
  for (int i = 0; text.size() < 3000000; ++i) text += std::to_string(i) + ' ';
  SpanStream source(bytes_of(text), 4096);
  ReadAhead ahead(source);
  auto [bytes, end] = drain(ahead);
  EXPECT_EQ(bytes, text);
  ASSERT_TRUE(end);
  EXPECT_EQ(ahead.next()->kind, Chunk::Kind::End);

  FailingStream failing(bytes_of(text));
  ReadAhead failing_ahead(failing);
  auto [before_error, error] = drain(failing_ahead);
  EXPECT_EQ(before_error, text);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), IoError(IoError::UnexpectedEof{}));
}

// A reader that stops early leaves the source to be read on from where the thread stopped.
TEST(ReadAhead, StoppedEarlyTheSourceReadsOn) {
  const std::string text(std::size_t{5} << 20, 'x');
  SpanStream source(bytes_of(text), 4096);
  std::size_t read = 0;
  {
    ReadAhead ahead(source);
    read = ahead.next()->bytes.size();
  }
  auto [rest, end] = drain(source);
  ASSERT_TRUE(end);
  EXPECT_GT(read, 0u);
  // The bytes of the batch read and of at most one more, filled meanwhile, are passed over.
  EXPECT_LE(rest.size(), text.size() - read);
  EXPECT_GE(rest.size(), text.size() - read - (std::size_t{1} << 20) - 4096);
}

// The start tags met on the way to the terminating end tag, or how the walk failed.
std::vector<std::string> walk(std::string_view xml, std::string_view stop_at_start = {}) {
  SpanStream input(bytes_of(xml), 3);
  XmlReader reader(input);
  std::vector<std::string> seen;
  auto walked = for_each_start(reader, "list", [&](const XmlEvent& e) {
    if (e.name == stop_at_start)
      return std::expected<void, PackageError>(
          std::unexpected(PackageError::PartNotFound{"from the handler"}));
    seen.emplace_back(e.name);
    return std::expected<void, PackageError>();
  });
  if (!walked) seen.push_back(walked.error().debug());
  return seen;
}

TEST(XmlPart, ForEachStartWalksToTheTerminatingEndTag) {
  using Seen = std::vector<std::string>;
  // The end tag is found by its local name, past other end tags and any nesting.
  EXPECT_EQ(walk("<x:list><a/><list><b>t</b></a></x:list><c/>"),
            (Seen{"x:list", "a", "list", "b"}));
  EXPECT_EQ(walk("<list><a><b/>"), (Seen{"list", "a", "b", "UnexpectedEnd(\"list\")"}));
  EXPECT_EQ(walk("<list><a x=\"1></list>"), (Seen{"list", "Xml(UnexpectedEof(a tag))"}));
  EXPECT_EQ(walk("<list><a/><stop/><b/></list>", "stop"),
            (Seen{"list", "a", "PartNotFound(\"from the handler\")"}));
}

TEST(XmlPart, AttributeTextIsUnescapedAndDecoded) {
  const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>";
  SpanStream input(bytes_of(xml));
  XmlReader reader(input);
  ASSERT_TRUE(reader.next());  // the declaration sets the encoding
  EXPECT_EQ(attribute_text(reader, "R&amp;D \xE9&#x41;"),
            "R&D \xC3\xA9"
            "A");
  auto bad = attribute_text(reader, "&nope;");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<PackageError::Xml>());
}

TEST(PackageError, Messages) {
  const struct {
    PackageError error;
    std::string display, debug;
  } cases[] = {
      {ZipError(ZipError::InvalidArchive{}), "Zip error: invalid Zip archive",
       "Zip(InvalidArchive)"},
      {XmlError(XmlError::TextExpected{}), "Xml error: expected text content", "Xml(TextExpected)"},
      {PackageError::PartNotFound{"content.xml"}, "part 'content.xml' not found in the package",
       "PartNotFound(\"content.xml\")"},
      {PackageError::UnexpectedEnd{"sst"}, "part ended before '</sst>'", "UnexpectedEnd(\"sst\")"},
      {PackageError::PartTooLarge{"xl/sharedStrings.xml", std::uint64_t{1} << 31},
       "part 'xl/sharedStrings.xml' declares 2147483648 bytes, more than its package can hold",
       "PartTooLarge(\"xl/sharedStrings.xml\", 2147483648)"},
      {PackageError::DamagedPart{"xl/workbook.xml", IoError::EntryData{EntryFault::CrcMismatch}},
       "part 'xl/workbook.xml' is damaged: CRC-32 mismatch",
       "DamagedPart(\"xl/workbook.xml\", CRC-32 mismatch)"},
      {PackageError::DamagedPart{"xl/sharedStrings.xml",
                                 IoError::EntryData{EntryFault::BeyondBudget}},
       "part 'xl/sharedStrings.xml' is damaged: inflates to more than its package can hold",
       "DamagedPart(\"xl/sharedStrings.xml\", inflates to more than its package can hold)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(NumberParseError, Texts) {
  const struct {
    NumberParseError error;
    const char *as_float, *as_int;
  } cases[] = {
      {NumberParseError::Empty, "cannot parse float from empty string",
       "cannot parse integer from empty string"},
      {NumberParseError::Invalid, "invalid float literal", "invalid digit found in string"},
      {NumberParseError::OutOfRange, "number out of range",
       "number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_parse_error_text(c.error), c.as_float);
    EXPECT_EQ(int_parse_error_text(c.error), c.as_int);
  }
}

}  // namespace
}  // namespace workbook_reader::package
