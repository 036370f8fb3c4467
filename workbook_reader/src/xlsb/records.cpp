/*
 * Pulls records out of a part's inflated chunks and turns their embedded UTF-16 strings into
 * UTF-8. RecordIter holds one chunk at a time in `window_`; `fill_window` replaces it only once it
 * is used up, and type, size and body are all taken from it in stream order. A body that fits in
 * the window is returned as a view, while one that crosses chunks is gathered in the caller's
 * buffer. The string functions work on a record's body alone and touch no stream state.
 */
#include "xlsb/records.h"

#include <algorithm>

#include "workbook_reader/text.h"
#include "xlsb/xlsb_format.h"

namespace workbook_reader::xlsb {
namespace {

XlsbError unexpected_end() { return XlsbError(IoError(IoError::UnexpectedEof{})); }

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 units to UTF-8, appended to `out`: a surrogate without its partner and a last odd byte
// become U+FFFD. Runs of ASCII, most of what workbooks hold, are written in one piece.
template <bool kBigEndian>
void append_utf16(std::span<const std::byte> bytes, std::string& out) {
  // Position of a unit's low byte within its pair, and 1 - kLow is that of the high byte: the
  // bytes 41 00 give 0x0041 when little-endian.
  constexpr std::size_t kLow = kBigEndian ? 1 : 0;
  const std::size_t units = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) {
    return std::to_integer<char32_t>(bytes[2 * i + kLow]) |
           std::to_integer<char32_t>(bytes[2 * i + 1 - kLow]) << 8;
  };
  for (std::size_t i = 0; i < units;) {
    std::size_t ascii_end = i;
    while (ascii_end < units && unit_at(ascii_end) < 0x80) ++ascii_end;
    if (ascii_end > i) {
      // Makes `at + i` start at the old end of `out`. Each unit consumed so far has written at
      // least one byte, so the subtraction cannot go below zero.
      const std::size_t at = out.size() - i;
      out.resize(out.size() + (ascii_end - i));
      for (; i < ascii_end; ++i) out[at + i] = std::to_integer<char>(bytes[2 * i + kLow]);
      continue;
    }
    char32_t unit = unit_at(i++);
    // The second unit is consumed only when it completes a pair; otherwise it is decoded on its
    // own in the next round. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (is_high_surrogate(unit) && i < units && is_low_surrogate(unit_at(i)))
      unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i++) - 0xDC00);
    append_utf8(out, unit);  // a lone surrogate becomes U+FFFD
  }
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacementCharacter);
}

}  // namespace

void append_wide_chars(std::span<const std::byte> chars, std::string& out) {
  const auto mark = sniff_byte_order_mark(as_text(chars));
  if (!mark) return append_utf16<false>(chars, out);
  const auto rest = chars.subspan(mark->size);
  if (mark->encoding == ByteOrderMark::Utf8) return append_utf8_lossy(out, as_text(rest));
  if (mark->encoding == ByteOrderMark::Utf16Be) return append_utf16<true>(rest, out);
  append_utf16<false>(rest, out);
}

std::expected<package::Part, XlsbError> open_part(package::Parts& parts, std::string_view name) {
  auto part = parts.open_required(name);
  if (!part) return std::unexpected(XlsbError(std::move(part.error())));
  return std::move(*part);
}

std::expected<bool, XlsbError> RecordIter::fill_window() {
  // A loop, because a chunk may hold no bytes and callers rely on at least one being there after
  // true.
  while (window_.at_end()) {
    auto chunk = stream_.next();
    if (!chunk) return std::unexpected(XlsbError(std::move(chunk.error())));
    if (chunk->kind == Chunk::Kind::End) return false;
    window_ = ByteCursor(chunk->bytes);
  }
  return true;
}

std::expected<std::uint8_t, XlsbError> RecordIter::read_byte() {
  auto filled = fill_window();
  if (!filled) return std::unexpected(std::move(filled.error()));
  // Reached only inside a record, so the end of the part is an error here; `next` looks for the
  // regular end before it reads a type.
  if (!*filled) return std::unexpected(unexpected_end());
  return window_.u8();
}

std::expected<std::uint16_t, XlsbError> RecordIter::read_type() {
  auto first = read_byte();
  if (!first) return std::unexpected(std::move(first.error()));
  if (!(*first & kMoreBytes)) return *first;
  // The second byte's bit 7 asks for no third one: types have 14 bits.
  auto second = read_byte();
  if (!second) return std::unexpected(std::move(second.error()));
  // The bytes 9F 01 give 0x1F | 0x01 << 7 = 0x9F.
  return static_cast<std::uint16_t>((*first & kSevenBits) | (*second & kSevenBits) << 7);
}

std::expected<std::size_t, XlsbError> RecordIter::read_size() {
  std::size_t size = 0;
  // Four bytes of 7 bits bound the size at 268435455; bit 7 of the fourth is ignored. The bytes 80
  // 08 give 8 << 7 = 1024.
  for (int k = 0; k < kMaxSizeBytes; ++k) {
    auto byte = read_byte();
    if (!byte) return std::unexpected(std::move(byte.error()));
    size |= static_cast<std::size_t>(*byte & kSevenBits) << (7 * k);
    if (!(*byte & kMoreBytes)) break;
  }
  return size;
}

std::expected<std::span<const std::byte>, XlsbError> RecordIter::copy_body(
    std::size_t size, std::vector<std::byte>& buffer) {
  for (std::size_t copied = 0; copied < size;) {
    auto filled = fill_window();
    if (!filled) return std::unexpected(std::move(filled.error()));
    if (!*filled) return std::unexpected(unexpected_end());
    // The smaller of the two keeps the copy from eating into the next record. With 4 bytes left in
    // the window, a 10-byte body arrives as 4 and then 6.
    const auto piece = window_.bytes(std::min(window_.remaining(), size - copied));
    // Grown only as far as the bytes that have arrived: a declared size is no promise.
    if (buffer.size() < copied + piece.size()) buffer.resize(copied + piece.size());
    std::copy(piece.begin(), piece.end(), buffer.begin() + static_cast<std::ptrdiff_t>(copied));
    copied += piece.size();
  }
  // The buffer may be longer than this body, so the view is cut to `size`.
  return std::span<const std::byte>(buffer).first(size);
}

std::expected<std::size_t, XlsbError> RecordIter::fill_buffer(std::vector<std::byte>& buffer) {
  auto size = read_size();
  if (!size) return std::unexpected(std::move(size.error()));
  auto body = copy_body(*size, buffer);
  if (!body) return std::unexpected(std::move(body.error()));
  return *size;
}

std::expected<std::span<const std::byte>, XlsbError> RecordIter::read_body(
    std::vector<std::byte>& buffer) {
  auto size = read_size();
  if (!size) return std::unexpected(std::move(size.error()));
  // Compared only after `read_size`, which may itself have moved on to a new chunk. An exact fit
  // or an empty body needs no copy.
  if (window_.remaining() >= *size) return window_.bytes(*size);
  return copy_body(*size, buffer);
}

std::expected<Record, XlsbError> RecordIter::next(std::vector<std::byte>& buffer) {
  // Tells a part that ends between records, which gives End, from one cut off inside a record,
  // which fails.
  auto more = fill_window();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return Record{};
  auto type = read_type();
  if (!type) return std::unexpected(std::move(type.error()));
  auto body = read_body(buffer);
  if (!body) return std::unexpected(std::move(body.error()));
  return Record{Record::Kind::Record, *type, *body};
}

std::expected<std::span<const std::byte>, XlsbError> RecordIter::next_skip_blocks(
    std::uint16_t wanted, std::span<const SkipBlock> skip, std::vector<std::byte>& buffer) {
  for (;;) {
    auto record = next(buffer);
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->kind == Record::Kind::End) return std::unexpected(unexpected_end());
    // Tested before the skip list, so a wanted type is returned even if it also starts a block.
    if (record->type == wanted) return record->body;
    const auto block = std::ranges::find(skip, record->type, &SkipBlock::start);
    // Types not listed are passed over one record at a time, just like entries without an end.
    if (block == skip.end() || !block->end) continue;
    do {
      record = next(buffer);
      if (!record) return std::unexpected(std::move(record.error()));
      if (record->kind == Record::Kind::End) return std::unexpected(unexpected_end());
    } while (record->type != *block->end);
  }
}

std::expected<std::size_t, XlsbError> wide_str_into(std::span<const std::byte> bytes,
                                                    std::string& out) {
  ByteCursor cursor(bytes);
  // Held in 64 bits so that the sum below cannot wrap: a count of 0xFFFFFFFF needs 8589934594
  // bytes and fails the length check.
  const std::uint64_t count = cursor.u32le();
  const std::uint64_t need = 4 + 2 * count;
  // A range too short for the count itself reads as needing at least the count.
  if (cursor.failed() || bytes.size() < need)
    return std::unexpected(XlsbError::WideStr{cursor.failed() ? 4 : need, bytes.size()});
  // Runs only after the length check, so a failure leaves `out` as it was. A count of 3 decodes 6
  // bytes and returns 10, the offset of whatever follows the string.
  append_wide_chars(cursor.bytes(static_cast<std::size_t>(2 * count)), out);
  return static_cast<std::size_t>(need);
}

std::expected<WideString, XlsbError> wide_str(std::span<const std::byte> bytes) {
  WideString string{{}, 0};
  auto size = wide_str_into(bytes, string.text);
  if (!size) return std::unexpected(std::move(size.error()));
  string.size = *size;
  return string;
}

}  // namespace workbook_reader::xlsb
