// The record stream of a binary workbook's parts ([MS-XLSB]): a pull reader over the inflated
// bytes of one part, giving one record at a time, with its body read in place from the
// inflated window where it lies whole in it; and the length-prefixed UTF-16 strings that the
// records embed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/parts.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/byte_stream.h"
#include "workbook_reader/xlsb.h"

namespace workbook_reader::xlsb {

// One step of the record stream: a record, or the end of the part.
struct Record {
  enum class Kind { Record, End };
  Kind kind = Kind::End;
  std::uint16_t type = 0;
  // The record's body, a view valid until the next call: into the inflated window, or into the
  // caller's buffer when the body spans windows.
  std::span<const std::byte> body;
};

// A block that `next_skip_blocks` passes over whole: a record of type `start`, then everything
// up to and including the first record of type `end` (nested blocks are not counted). An entry
// without `end` passes nothing over beyond the record itself; such entries name, for the
// reader, the records it expects to meet on the way.
struct SkipBlock {
  std::uint16_t start;
  std::optional<std::uint16_t> end;
};

// The part `name` of the package, or FileNotFound when it is missing; Zip (or Package) when the
// archive cannot open it.
std::expected<package::Part, XlsbError> open_part(package::Parts& parts, std::string_view name);

// Reads records from `stream`, which must outlive it. A record's type must be followed by
// exactly one read of its body (`fill_buffer`, `read_body`) for the stream to stay aligned;
// after an error the stream is abandoned. Every failure is Io: the end of the part inside a
// record (or before a record asked for) is IoError::UnexpectedEof.
//
// The record buffer is the caller's, reused across records: a body that must be copied lands
// in its first bytes, and it grows to the longest such body and never shrinks, so bytes past the
// body are what earlier records left. It grows as the body's bytes arrive, so a size that the
// part cannot back never allocates more than the part holds.
class RecordIter {
 public:
  explicit RecordIter(ChunkStream& stream) : stream_(stream) {}

  // The next record, its body in place or in `buffer`, or End at the end of the part.
  std::expected<Record, XlsbError> next(std::vector<std::byte>& buffer);

  // The next record's type: one byte, or two when the first has bit 7 set.
  std::expected<std::uint16_t, XlsbError> read_type();
  // The size and then the body of the record whose type was just read, always copied into
  // `buffer` (grown to exactly the body's length when shorter). Returns the body's length.
  std::expected<std::size_t, XlsbError> fill_buffer(std::vector<std::byte>& buffer);
  // The same, the body in place where it lies whole in the inflated window.
  std::expected<std::span<const std::byte>, XlsbError> read_body(std::vector<std::byte>& buffer);

  // Reads records until one of type `wanted` and returns its body, passing over the blocks that
  // `skip` names; a `wanted` record inside such a block goes with it.
  std::expected<std::span<const std::byte>, XlsbError> next_skip_blocks(
      std::uint16_t wanted, std::span<const SkipBlock> skip, std::vector<std::byte>& buffer);

 private:
  // Makes the window hold at least one byte: false at the end of the part.
  std::expected<bool, XlsbError> fill_window();
  std::expected<std::uint8_t, XlsbError> read_byte();
  std::expected<std::size_t, XlsbError> read_size();
  std::expected<std::span<const std::byte>, XlsbError> copy_body(std::size_t size,
                                                                 std::vector<std::byte>& buffer);

  ChunkStream& stream_;
  ByteCursor window_{{}};  // what is left of the inflated chunk at hand
};

// Appends the characters of a wide string (its units without their count), decoded as
// `wide_str` decodes them.
void append_wide_chars(std::span<const std::byte> chars, std::string& out);

// A wide string decoded, and the bytes it takes in its record (4 + 2 x its count).
struct WideString {
  std::string text;
  std::size_t size;
};

// The length-prefixed UTF-16LE string at the start of `bytes`: a 4-byte count of code units,
// then the units. Decoded as the WHATWG decoder does: a leading byte-order mark may switch to
// UTF-8 or UTF-16BE and is dropped, and what cannot be decoded becomes U+FFFD. Fails with
// WideStr when the count runs past `bytes` (or `bytes` is shorter than the count itself).
std::expected<WideString, XlsbError> wide_str(std::span<const std::byte> bytes);
// The same, the text appended to `out`; returns the bytes the string takes.
std::expected<std::size_t, XlsbError> wide_str_into(std::span<const std::byte> bytes,
                                                    std::string& out);

// What follows the first `offset` bytes of `bytes`: empty when there are no more.
inline std::span<const std::byte> bytes_after(std::span<const std::byte> bytes,
                                              std::size_t offset) {
  return offset <= bytes.size() ? bytes.subspan(offset) : std::span<const std::byte>();
}

}  // namespace workbook_reader::xlsb
