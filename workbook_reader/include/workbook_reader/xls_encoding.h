// Text decoding chosen by Windows code page number, for the legacy workbook and VBA readers.
//
// UTF-8 and UTF-16 are decoded here; the other code pages of the table go to the platform's
// converter (iconv on POSIX, MultiByteToWideChar on Windows), except three ISO-8859 parts that
// Windows has no code page for, which are decoded from tables of our own on both platforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "workbook_reader/cfb.h"

namespace workbook_reader {

// The text encodings that the accepted code pages map to.
enum class Charset {
  Utf8,
  Utf16Le,
  Utf16Be,
  Replacement,  // every non-empty input decodes to a single U+FFFD
  Ibm866,
  Windows874,
  ShiftJis,
  Gbk,
  EucKr,
  Big5,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  Macintosh,
  XMacCyrillic,
  Koi8R,
  EucJp,
  Koi8U,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Iso2022Jp,
  Gb18030,
};

// How the bytes of a string hold its characters: two bytes each (UTF-16LE units), one byte each
// (the low byte of a UTF-16 unit whose high byte is 0), or in the encoding's own form.
enum class WidthMode { TwoByte, OneByte, Unspecified };

// Decodes `bytes` of `charset` to UTF-8 appended to `out`; malformed input becomes U+FFFD.
// Leading bytes that look like a byte-order mark are characters of the charset here.
void decode_charset(Charset charset, std::span<const std::byte> bytes, std::string& out);

// The charset a document names by `label` ("windows-1250", "Shift_JIS", "latin2", ...: the
// labels of the WHATWG Encoding Standard, in any letter case, surrounding whitespace ignored),
// or nothing for a label outside that list. "ISO-8859-1" names windows-1252.
std::optional<Charset> charset_of_label(std::string_view label);

class XlsEncoding {
 public:
  // The characters and bytes that one `decode_to` call took.
  struct Taken {
    std::size_t chars;
    std::size_t bytes;
    friend bool operator==(const Taken&, const Taken&) = default;
  };

  // The encoding of a Windows code page; fails with `CodePageNotFound` for a number the table
  // does not know.
  static std::expected<XlsEncoding, CfbError> from_codepage(std::uint16_t codepage);

  std::uint16_t codepage() const { return codepage_; }
  Charset charset() const { return charset_; }

  // Appends at most `n` characters of `bytes` to `out` and tells what it took:
  // - TwoByte: min(bytes / 2, n) UTF-16LE units;
  // - OneByte: min(bytes, n) bytes, each the low byte of a UTF-16 unit (a single-byte code
  //   page's bytes in a workbook that declares one);
  // - Unspecified: min(bytes, n) bytes as the encoding stores them; a UTF-16 encoding, whose
  //   text cannot be one byte per character, widens them as in OneByte.
  // In TwoByte and Unspecified mode a leading byte-order mark (EF BB BF, FF FE, FE FF) selects
  // UTF-8, UTF-16LE or UTF-16BE instead and is dropped; OneByte text has none.
  Taken decode_to(std::span<const std::byte> bytes, std::size_t n, std::string& out,
                  WidthMode mode) const;

  // `decode_to` over all of `bytes`.
  std::string decode_all(std::span<const std::byte> bytes, WidthMode mode) const;

 private:
  XlsEncoding(std::uint16_t codepage, Charset charset) : codepage_(codepage), charset_(charset) {}
  void decode_widened(std::span<const std::byte> bytes, std::string& out) const;

  std::uint16_t codepage_;
  Charset charset_;
};

}  // namespace workbook_reader
