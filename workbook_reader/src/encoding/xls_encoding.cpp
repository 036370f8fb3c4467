#include "workbook_reader/xls_encoding.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "encoding/platform_decode.h"
#include "workbook_reader/text.h"

namespace workbook_reader {
namespace {

// ISO-8859-10, -14 and -16 have no Windows code page, so both platforms decode them from these
// tables of the characters for bytes A0 to FF (bytes below A0 are the code points themselves).
using HighHalf = std::array<char16_t, 96>;

constexpr HighHalf kIso8859_10 = {
    0x00A0, 0x0104, 0x0112, 0x0122, 0x012A, 0x0128, 0x0136, 0x00A7, 0x013B, 0x0110, 0x0160, 0x0166,
    0x017D, 0x00AD, 0x016A, 0x014A, 0x00B0, 0x0105, 0x0113, 0x0123, 0x012B, 0x0129, 0x0137, 0x00B7,
    0x013C, 0x0111, 0x0161, 0x0167, 0x017E, 0x2015, 0x016B, 0x014B, 0x0100, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x012E, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x0116, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x0145, 0x014C, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x0168, 0x00D8, 0x0172, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x0101, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x012F,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x0117, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x0146, 0x014D, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x0169, 0x00F8, 0x0173, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x0138,
};

constexpr HighHalf kIso8859_14 = {
    0x00A0, 0x1E02, 0x1E03, 0x00A3, 0x010A, 0x010B, 0x1E0A, 0x00A7, 0x1E80, 0x00A9, 0x1E82, 0x1E0B,
    0x1EF2, 0x00AD, 0x00AE, 0x0178, 0x1E1E, 0x1E1F, 0x0120, 0x0121, 0x1E40, 0x1E41, 0x00B6, 0x1E56,
    0x1E81, 0x1E57, 0x1E83, 0x1E60, 0x1EF3, 0x1E84, 0x1E85, 0x1E61, 0x00C0, 0x00C1, 0x00C2, 0x00C3,
    0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0174, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x1E6A, 0x00D8, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x0176, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0175, 0x00F1, 0x00F2, 0x00F3,
    0x00F4, 0x00F5, 0x00F6, 0x1E6B, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x0177, 0x00FF,
};

constexpr HighHalf kIso8859_16 = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

const HighHalf* own_table(Charset charset) {
  switch (charset) {
    case Charset::Iso8859_10: return &kIso8859_10;
    case Charset::Iso8859_14: return &kIso8859_14;
    case Charset::Iso8859_16: return &kIso8859_16;
    default: return nullptr;
  }
}

std::optional<Charset> charset_of(std::uint16_t codepage) {
  if (codepage >= 1250 && codepage <= 1258)
    return static_cast<Charset>(static_cast<int>(Charset::Windows1250) + (codepage - 1250));
  if (codepage >= 28592 && codepage <= 28598)
    return static_cast<Charset>(static_cast<int>(Charset::Iso8859_2) + (codepage - 28592));
  switch (codepage) {
    case 866: return Charset::Ibm866;
    case 874:
    case 28601: return Charset::Windows874;
    case 932: return Charset::ShiftJis;
    case 936:
    case 20936:
    case 51936: return Charset::Gbk;
    case 949:
    case 20949:
    case 51949: return Charset::EucKr;
    case 950:
    case 951: return Charset::Big5;
    case 1200: return Charset::Utf16Le;
    case 1201: return Charset::Utf16Be;
    case 10000: return Charset::Macintosh;
    case 10017: return Charset::XMacCyrillic;
    case 20866: return Charset::Koi8R;
    case 20932: return Charset::EucJp;
    case 21866: return Charset::Koi8U;
    case 28591: return Charset::Windows1252;
    case 28599: return Charset::Windows1254;
    case 28600: return Charset::Iso8859_10;
    case 28603: return Charset::Iso8859_13;
    case 28604: return Charset::Iso8859_14;
    case 28605: return Charset::Iso8859_15;
    case 28606: return Charset::Iso8859_16;
    case 38598: return Charset::Iso8859_8I;
    case 50220:
    case 50221:
    case 50222: return Charset::Iso2022Jp;
    case 50225:
    case 50227:
    case 52936: return Charset::Replacement;
    case 54936: return Charset::Gb18030;
    case 65001: return Charset::Utf8;
    default: return std::nullopt;
  }
}

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t i) {
  return std::to_integer<std::uint8_t>(bytes[i]);
}

void decode_utf16(std::span<const std::byte> bytes, bool big_endian, std::string& out) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned lo = byte_at(bytes, 2 * i + (big_endian ? 1 : 0));
    const unsigned hi = byte_at(bytes, 2 * i + (big_endian ? 0 : 1));
    units[i] = static_cast<char16_t>(lo | hi << 8);
  }
  out += utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacementCharacter);  // a lone last byte
}

void decode_own_table(const HighHalf& table, std::span<const std::byte> bytes, std::string& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = byte_at(bytes, i);
    append_utf8(out, b < 0xA0 ? char32_t{b} : char32_t{table[b - 0xA0u]});
  }
}

Charset charset_of(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8: return Charset::Utf8;
    case ByteOrderMark::Utf16Le: return Charset::Utf16Le;
    case ByteOrderMark::Utf16Be: return Charset::Utf16Be;
  }
  return Charset::Utf8;
}

bool is_single_byte(Charset charset) {
  switch (charset) {
    case Charset::Utf8:
    case Charset::Utf16Le:
    case Charset::Utf16Be:
    case Charset::Replacement:
    case Charset::ShiftJis:
    case Charset::Gbk:
    case Charset::EucKr:
    case Charset::Big5:
    case Charset::EucJp:
    case Charset::Iso2022Jp:
    case Charset::Gb18030: return false;
    case Charset::Ibm866:
    case Charset::Windows874:
    case Charset::Windows1250:
    case Charset::Windows1251:
    case Charset::Windows1252:
    case Charset::Windows1253:
    case Charset::Windows1254:
    case Charset::Windows1255:
    case Charset::Windows1256:
    case Charset::Windows1257:
    case Charset::Windows1258:
    case Charset::Macintosh:
    case Charset::XMacCyrillic:
    case Charset::Koi8R:
    case Charset::Koi8U:
    case Charset::Iso8859_2:
    case Charset::Iso8859_3:
    case Charset::Iso8859_4:
    case Charset::Iso8859_5:
    case Charset::Iso8859_6:
    case Charset::Iso8859_7:
    case Charset::Iso8859_8:
    case Charset::Iso8859_8I:
    case Charset::Iso8859_10:
    case Charset::Iso8859_13:
    case Charset::Iso8859_14:
    case Charset::Iso8859_15:
    case Charset::Iso8859_16: return true;
  }
  return false;
}

bool is_utf16(Charset charset) {
  return charset == Charset::Utf16Le || charset == Charset::Utf16Be;
}

}  // namespace

void decode_charset(Charset charset, std::span<const std::byte> bytes, std::string& out) {
  if (const auto mark = sniff_byte_order_mark(as_text(bytes))) {
    charset = charset_of(mark->encoding);
    bytes = bytes.subspan(mark->size);
  }
  if (charset == Charset::Utf8) {
    out += utf8_lossy(as_text(bytes));
  } else if (is_utf16(charset)) {
    decode_utf16(bytes, charset == Charset::Utf16Be, out);
  } else if (charset == Charset::Replacement) {
    if (!bytes.empty()) append_utf8(out, kReplacementCharacter);
  } else if (const HighHalf* table = own_table(charset)) {
    decode_own_table(*table, bytes, out);
  } else {
    platform_decode(charset, bytes, out);
  }
}

std::expected<XlsEncoding, CfbError> XlsEncoding::from_codepage(std::uint16_t codepage) {
  const auto charset = charset_of(codepage);
  if (!charset) return std::unexpected(CfbError::CodePageNotFound{codepage});
  return XlsEncoding(codepage, *charset);
}

void XlsEncoding::decode_widened(std::span<const std::byte> bytes, std::string& out) const {
  if (charset_ == Charset::Utf16Le) {
    // Each byte is the code point U+0000 to U+00FF.
    for (std::size_t i = 0; i < bytes.size(); ++i) append_utf8(out, byte_at(bytes, i));
    return;
  }
  std::vector<std::byte> widened(2 * bytes.size(), std::byte{0});
  for (std::size_t i = 0; i < bytes.size(); ++i) widened[2 * i] = bytes[i];
  decode_charset(charset_, widened, out);
}

XlsEncoding::Taken XlsEncoding::decode_to(std::span<const std::byte> bytes, std::size_t n,
                                          std::string& out, WidthMode mode) const {
  switch (mode) {
    // Two-byte characters of BIFF8's own strings are UTF-16 whatever the CodePage record says
    // (MS-XLS XLUnicodeString): decoding them with a workbook's ANSI code page would garble
    // every non-Latin sheet name, shared string and link path of such a workbook.
    case WidthMode::TwoByte: {
      const std::size_t l = std::min(bytes.size() / 2, n);
      decode_charset(Charset::Utf16Le, bytes.first(2 * l), out);
      return {l, 2 * l};
    }
    // One-byte characters are the low bytes of UTF-16 units; writers that declare a
    // single-byte ANSI code page put that code page's bytes there, so those decode with it.
    case WidthMode::OneByte: {
      const std::size_t l = std::min(bytes.size(), n);
      if (is_single_byte(charset_))
        decode_charset(charset_, bytes.first(l), out);
      else
        for (std::size_t i = 0; i < l; ++i) append_utf8(out, byte_at(bytes, i));
      return {l, l};
    }
    case WidthMode::Unspecified: {
      // Bytes in the encoding's own form: for a multi-byte code page (Shift_JIS, GBK, ...)
      // widening each byte would turn even plain ASCII into characters followed by U+0000,
      // so only the UTF-16 encodings widen.
      const std::size_t l = std::min(bytes.size(), n);
      if (is_utf16(charset_))
        decode_widened(bytes.first(l), out);
      else
        decode_charset(charset_, bytes.first(l), out);
      return {l, l};
    }
  }
  return {0, 0};  // not reached: every mode is handled above
}

std::string XlsEncoding::decode_all(std::span<const std::byte> bytes, WidthMode mode) const {
  std::string out;
  decode_to(bytes, bytes.size(), out, mode);
  return out;
}

}  // namespace workbook_reader
