#include <algorithm>

#include "workbook_reader/biff.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/xls_records.h"

namespace workbook_reader {
namespace {

constexpr std::size_t kRecordHeader = 4;
const std::string kRichString = "rick extended string";

std::uint16_t u16_at(std::span<const std::byte> bytes, std::size_t at) {
  ByteCursor cursor(bytes);
  cursor.seek(at);
  return cursor.u16le();
}

// Reads an SST across the record's fragments: a cursor over the current fragment that moves
// on to the next one when asked.
class FragmentCursor {
 public:
  explicit FragmentCursor(Record record) : record_(std::move(record)), cursor_(record_.data) {}

  ByteCursor& cursor() { return cursor_; }
  bool next_fragment() {
    if (!record_.next_fragment()) return false;
    cursor_ = ByteCursor(record_.data);
    return true;
  }

  // Skips `n` bytes, moving through fragments as needed (no flag byte at their starts).
  std::expected<void, XlsError> skip_across(std::size_t n) {
    while (n > cursor_.remaining()) {
      n -= cursor_.remaining();
      if (!next_fragment()) return std::unexpected(XlsError::ContinueRecordTooShort{});
    }
    cursor_.skip(n);
    return {};
  }

  // Copies `out.size()` bytes, moving through fragments as needed.
  std::expected<void, XlsError> read_across(std::span<std::byte> out) {
    while (!out.empty()) {
      const std::size_t n = std::min(out.size(), cursor_.remaining());
      const auto bytes = cursor_.bytes(n);
      std::copy(bytes.begin(), bytes.end(), out.begin());
      out = out.subspan(n);
      if (!out.empty() && !next_fragment())
        return std::unexpected(XlsError::ContinueRecordTooShort{});
    }
    return {};
  }

 private:
  Record record_;
  ByteCursor cursor_;
};

WidthMode width_of(std::uint8_t flags) {
  return (flags & biff::kHighByte) != 0 ? WidthMode::TwoByte : WidthMode::OneByte;
}

// The characters of a rich extended string: where they run past a fragment, the next
// fragment starts with a flag byte that sets the width of the rest.
std::expected<std::string, XlsError> read_characters(FragmentCursor& in, std::size_t cch,
                                                     std::uint8_t flags,
                                                     const XlsEncoding& encoding) {
  std::string text;
  WidthMode width = width_of(flags);
  for (;;) {
    ByteCursor& cursor = in.cursor();
    const auto taken = encoding.decode_to(cursor.rest(), cch, text, width);
    cursor.skip(taken.bytes);
    cch -= taken.chars;
    if (cch == 0) return text;
    // A fragment that is missing or empty where a flag byte must stand ends the stream.
    if (!in.next_fragment() || in.cursor().at_end())
      return std::unexpected(XlsError::EoStream{"dbcs"});
    width = width_of(in.cursor().u8());
  }
}

// The phonetic block (ExtRst): a 14-byte fixed part whose run count (at 8) and character
// count (at 12) give the size of the rest.
std::expected<void, XlsError> skip_phonetic_block(FragmentCursor& in) {
  std::byte fixed[biff::kExtRstHeader];
  if (auto read = in.read_across(fixed); !read) return read;
  const std::size_t runs = u16_at(fixed, 8);
  const std::size_t chars = u16_at(fixed, 12);
  return in.skip_across(2 * chars + 6 * runs);
}

// One rich extended string. Its header (count, flags, run count, phonetic size) must stand
// whole in one fragment, as the format writes it; a header cut short fails with `Len`.
std::expected<std::string, XlsError> read_rich_string(FragmentCursor& in,
                                                      const XlsEncoding& encoding) {
  if (in.cursor().at_end() && !in.next_fragment())
    return std::unexpected(XlsError::Len{kRichString, 3, 0});
  ByteCursor& cursor = in.cursor();
  const std::size_t available = cursor.remaining();
  if (available < 3) return std::unexpected(XlsError::Len{kRichString, 3, available});
  const std::size_t cch = cursor.u16le();
  const std::uint8_t flags = cursor.u8();
  const std::size_t header = std::size_t{3} + ((flags & biff::kRichSt) != 0 ? 2u : 0u) +
                             ((flags & biff::kExtSt) != 0 ? 4u : 0u);
  if (available < header) return std::unexpected(XlsError::Len{kRichString, header, available});
  const std::size_t runs = (flags & biff::kRichSt) != 0 ? cursor.u16le() : 0;
  const std::int32_t ext_size = (flags & biff::kExtSt) != 0 ? cursor.i32le() : 0;

  auto text = read_characters(in, cch, flags, encoding);
  if (!text) return text;
  if (auto skipped = in.skip_across(4 * runs); !skipped) return std::unexpected(skipped.error());
  if (ext_size != 0)
    if (auto skipped = skip_phonetic_block(in); !skipped) return std::unexpected(skipped.error());
  return text;
}

}  // namespace

bool Record::next_fragment() {
  if (fragments_taken == continuations.size()) return false;
  data = continuations[fragments_taken++];
  return true;
}

std::vector<std::byte> Record::joined() const {
  std::vector<std::byte> bytes(data.begin(), data.end());
  for (std::size_t i = fragments_taken; i < continuations.size(); ++i)
    bytes.insert(bytes.end(), continuations[i].begin(), continuations[i].end());
  return bytes;
}

std::expected<std::optional<Record>, XlsError> RecordIter::next() {
  if (rest_.empty()) return std::nullopt;
  if (rest_.size() < kRecordHeader)
    return std::unexpected(XlsError::EoStream{"record type and length"});
  Record record;
  record.type = u16_at(rest_, 0);
  const std::size_t length = u16_at(rest_, 2);
  if (rest_.size() - kRecordHeader < length)
    return std::unexpected(XlsError::EoStream{"record length"});
  record.data = rest_.subspan(kRecordHeader, length);
  auto after = rest_.subspan(kRecordHeader + length);
  // Continue records follow directly; one of only 4 bytes (empty) is not taken as a fragment.
  while (after.size() > kRecordHeader && u16_at(after, 0) == biff::kContinue) {
    const std::size_t fragment_length = u16_at(after, 2);
    if (after.size() - kRecordHeader < fragment_length)
      return std::unexpected(XlsError::EoStream{"continue record length"});
    record.continuations.push_back(after.subspan(kRecordHeader, fragment_length));
    after = after.subspan(kRecordHeader + fragment_length);
  }
  rest_ = after;
  return record;
}

std::expected<std::vector<std::string>, XlsError> read_sst(Record record,
                                                           const XlsEncoding& encoding) {
  if (record.data.size() < 8) return std::unexpected(XlsError::Len{"sst", 8, record.data.size()});
  const std::int32_t count = static_cast<std::int32_t>(
      u16_at(record.data, 4) | static_cast<std::uint32_t>(u16_at(record.data, 6)) << 16);
  std::size_t total = record.data.size();
  for (const auto& fragment : record.continuations) total += fragment.size();  // none taken yet
  std::vector<std::string> strings;
  // Every string takes at least 3 bytes: a count promising millions reserves nothing more.
  strings.reserve(
      std::min<std::size_t>(count > 0 ? static_cast<std::size_t>(count) : 0, total / 3));
  FragmentCursor in(std::move(record));
  in.cursor().skip(8);
  for (std::int32_t i = 0; i < count; ++i) {
    auto text = read_rich_string(in, encoding);
    if (!text) return std::unexpected(text.error());
    strings.push_back(std::move(*text));
  }
  return strings;
}

}  // namespace workbook_reader
