// UTF-8 and UTF-16 text helpers shared by the readers and the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace workbook_reader {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The same, appended to `out`; well-formed runs are appended as they stand.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// U+FFFD, the character that stands for what cannot be decoded.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of one code point (a lone surrogate or a value past U+10FFFF is
// written as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The Unicode encodings a byte order mark names.
enum class ByteOrderMark { Utf8, Utf16Le, Utf16Be };
struct SniffedMark {
  ByteOrderMark encoding;
  std::size_t size;  // of the mark, in bytes
};
// The byte order mark that `bytes` starts with (EF BB BF, FF FE or FE FF), or nothing.
std::optional<SniffedMark> sniff_byte_order_mark(std::string_view bytes);

// Percent-decodes `text` (each %XX one byte). Returns the text unchanged when there is no
// escape or when the decoded bytes are not well-formed UTF-8.
std::string percent_decode_utf8(std::string_view text);

}  // namespace workbook_reader
