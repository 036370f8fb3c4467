/*
 * Turns the bytes of workbook text into UTF-8, with the charset picked by a code page number or by
 * a label. decode_charset routes a charset to the UTF-8 or UTF-16 code, to a table written out
 * here, to a table built from the platform's converter, or to that converter directly. XlsEncoding
 * sits on top: its WidthMode decides how bytes form characters and whether a byte-order mark may
 * overrule the charset. Output is appended to the caller's string. The tables built from the
 * converter are the one state kept between calls; they are filled on first use and only read
 * afterwards.
 */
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

// Indexed by the byte minus 0xA0, so the order and the count of 96 entries carry the meaning: byte
// 0xA1 reads entry 1, U+0104, and byte 0xFF reads entry 95, U+0138. Every character fits one
// 16-bit unit, which is why char16_t is wide enough.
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

// Same indexing as the table above. Byte 0xD0 reads entry 48, U+0174, and byte 0xF0 reads entry
// 80, its lower-case partner U+0175.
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

// Byte 0xA4 reads entry 4, the euro sign U+20AC.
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

// A null result means that the charset has no table written out here. decode_charset relies on
// that to move on to the next decoder, and converted_table to decide which charsets to build from
// the platform's converter.
const HighHalf* own_table(Charset charset) {
  switch (charset) {
    case Charset::Iso8859_10: return &kIso8859_10;
    case Charset::Iso8859_14: return &kIso8859_14;
    case Charset::Iso8859_16: return &kIso8859_16;
    default: return nullptr;
  }
}

// Maps a code page number to the charset that decodes it. Several numbers may share one charset,
// so the number can't be recovered from the result; a number with no entry gives nullopt, which
// from_codepage turns into an error.
std::optional<Charset> charset_of(std::uint16_t codepage) {
  // Works by distance from the first enumerator, so Windows1250 to Windows1258 must stay
  // consecutive and in this order in Charset: 1252 is 2 past 1250 and gives the enumerator 2 past
  // Windows1250. Inserting one in between would silently shift the charsets after it.
  if (codepage >= 1250 && codepage <= 1258)
    return static_cast<Charset>(static_cast<int>(Charset::Windows1250) + (codepage - 1250));
  // The same arithmetic needs Iso8859_2 to Iso8859_8 to be consecutive: 28595 is 3 past 28592 and
  // gives Iso8859_5. Numbers from 28599 up don't follow the pattern and are listed one by one
  // below.
  if (codepage >= 28592 && codepage <= 28598)
    return static_cast<Charset>(static_cast<int>(Charset::Iso8859_2) + (codepage - 28592));
  switch (codepage) {
    case 866: return Charset::Ibm866;
    case 874:
    // The Thai ISO page shares the Windows table, just as the label "iso-8859-11" does in kLabels.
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
    // Matches the choice made for the label "iso-8859-1", so a text decodes alike whether its
    // charset was given by number or by label. The next line does the same for ISO-8859-9 and
    // windows-1254.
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
    // These pages are recognised, so from_codepage succeeds, but their bytes are not interpreted:
    // decode_charset writes a single U+FFFD for a whole non-empty text.
    case 50225:
    case 50227:
    case 52936: return Charset::Replacement;
    case 54936: return Charset::Gb18030;
    case 65001: return Charset::Utf8;
    // An unlisted number is reported rather than replaced by a default charset, because a wrong
    // guess would yield plausible but garbled text.
    default: return std::nullopt;
  }
}

// The labels by which documents name the charsets (the WHATWG Encoding Standard's labels),
// lower case. The Unicode encodings' labels are answered by `charset_of_label` itself.
struct Label {
  // Must be lower case, because the search compares it with a lower-cased copy of the input; an
  // entry with a capital letter could never match.
  std::string_view label;
  Charset charset;
};

// Searched from the top with an exact comparison, so the order matters only if a label were listed
// twice, when the first entry would win. The UTF-8 and UTF-16 labels are found here like the
// others, with plain "utf-16" meaning little-endian. No label leads to Charset::Replacement; only
// code page numbers do.
constexpr Label kLabels[] = {
    {"866", Charset::Ibm866},
    {"cp866", Charset::Ibm866},
    {"csibm866", Charset::Ibm866},
    {"ibm866", Charset::Ibm866},
    {"csisolatin2", Charset::Iso8859_2},
    {"iso-8859-2", Charset::Iso8859_2},
    {"iso-ir-101", Charset::Iso8859_2},
    {"iso8859-2", Charset::Iso8859_2},
    {"iso88592", Charset::Iso8859_2},
    {"iso_8859-2", Charset::Iso8859_2},
    {"iso_8859-2:1987", Charset::Iso8859_2},
    {"l2", Charset::Iso8859_2},
    {"latin2", Charset::Iso8859_2},
    {"csisolatin3", Charset::Iso8859_3},
    {"iso-8859-3", Charset::Iso8859_3},
    {"iso-ir-109", Charset::Iso8859_3},
    {"iso8859-3", Charset::Iso8859_3},
    {"iso88593", Charset::Iso8859_3},
    {"iso_8859-3", Charset::Iso8859_3},
    {"iso_8859-3:1988", Charset::Iso8859_3},
    {"l3", Charset::Iso8859_3},
    {"latin3", Charset::Iso8859_3},
    {"csisolatin4", Charset::Iso8859_4},
    {"iso-8859-4", Charset::Iso8859_4},
    {"iso-ir-110", Charset::Iso8859_4},
    {"iso8859-4", Charset::Iso8859_4},
    {"iso88594", Charset::Iso8859_4},
    {"iso_8859-4", Charset::Iso8859_4},
    {"iso_8859-4:1988", Charset::Iso8859_4},
    {"l4", Charset::Iso8859_4},
    {"latin4", Charset::Iso8859_4},
    {"csisolatincyrillic", Charset::Iso8859_5},
    {"cyrillic", Charset::Iso8859_5},
    {"iso-8859-5", Charset::Iso8859_5},
    {"iso-ir-144", Charset::Iso8859_5},
    {"iso8859-5", Charset::Iso8859_5},
    {"iso88595", Charset::Iso8859_5},
    {"iso_8859-5", Charset::Iso8859_5},
    {"iso_8859-5:1988", Charset::Iso8859_5},
    {"arabic", Charset::Iso8859_6},
    {"asmo-708", Charset::Iso8859_6},
    {"csiso88596e", Charset::Iso8859_6},
    {"csiso88596i", Charset::Iso8859_6},
    {"csisolatinarabic", Charset::Iso8859_6},
    {"ecma-114", Charset::Iso8859_6},
    {"iso-8859-6", Charset::Iso8859_6},
    {"iso-8859-6-e", Charset::Iso8859_6},
    {"iso-8859-6-i", Charset::Iso8859_6},
    {"iso-ir-127", Charset::Iso8859_6},
    {"iso8859-6", Charset::Iso8859_6},
    {"iso88596", Charset::Iso8859_6},
    {"iso_8859-6", Charset::Iso8859_6},
    {"iso_8859-6:1987", Charset::Iso8859_6},
    {"csisolatingreek", Charset::Iso8859_7},
    {"ecma-118", Charset::Iso8859_7},
    {"elot_928", Charset::Iso8859_7},
    {"greek", Charset::Iso8859_7},
    {"greek8", Charset::Iso8859_7},
    {"iso-8859-7", Charset::Iso8859_7},
    {"iso-ir-126", Charset::Iso8859_7},
    {"iso8859-7", Charset::Iso8859_7},
    {"iso88597", Charset::Iso8859_7},
    {"iso_8859-7", Charset::Iso8859_7},
    {"iso_8859-7:1987", Charset::Iso8859_7},
    {"sun_eu_greek", Charset::Iso8859_7},
    {"csiso88598e", Charset::Iso8859_8},
    {"csisolatinhebrew", Charset::Iso8859_8},
    {"hebrew", Charset::Iso8859_8},
    {"iso-8859-8", Charset::Iso8859_8},
    {"iso-8859-8-e", Charset::Iso8859_8},
    {"iso-ir-138", Charset::Iso8859_8},
    {"iso8859-8", Charset::Iso8859_8},
    {"iso88598", Charset::Iso8859_8},
    {"iso_8859-8", Charset::Iso8859_8},
    {"iso_8859-8:1988", Charset::Iso8859_8},
    {"visual", Charset::Iso8859_8},
    {"csiso88598i", Charset::Iso8859_8I},
    {"iso-8859-8-i", Charset::Iso8859_8I},
    {"logical", Charset::Iso8859_8I},
    {"csisolatin6", Charset::Iso8859_10},
    {"iso-8859-10", Charset::Iso8859_10},
    {"iso-ir-157", Charset::Iso8859_10},
    {"iso8859-10", Charset::Iso8859_10},
    {"iso885910", Charset::Iso8859_10},
    {"l6", Charset::Iso8859_10},
    {"latin6", Charset::Iso8859_10},
    {"iso-8859-13", Charset::Iso8859_13},
    {"iso8859-13", Charset::Iso8859_13},
    {"iso885913", Charset::Iso8859_13},
    {"iso-8859-14", Charset::Iso8859_14},
    {"iso8859-14", Charset::Iso8859_14},
    {"iso885914", Charset::Iso8859_14},
    {"csisolatin9", Charset::Iso8859_15},
    {"iso-8859-15", Charset::Iso8859_15},
    {"iso8859-15", Charset::Iso8859_15},
    {"iso885915", Charset::Iso8859_15},
    {"iso_8859-15", Charset::Iso8859_15},
    {"l9", Charset::Iso8859_15},
    {"iso-8859-16", Charset::Iso8859_16},
    {"cskoi8r", Charset::Koi8R},
    {"koi", Charset::Koi8R},
    {"koi8", Charset::Koi8R},
    {"koi8-r", Charset::Koi8R},
    {"koi8_r", Charset::Koi8R},
    {"koi8-ru", Charset::Koi8U},
    {"koi8-u", Charset::Koi8U},
    {"csmacintosh", Charset::Macintosh},
    {"mac", Charset::Macintosh},
    {"macintosh", Charset::Macintosh},
    {"x-mac-roman", Charset::Macintosh},
    {"dos-874", Charset::Windows874},
    {"iso-8859-11", Charset::Windows874},
    {"iso8859-11", Charset::Windows874},
    {"iso885911", Charset::Windows874},
    {"tis-620", Charset::Windows874},
    {"windows-874", Charset::Windows874},
    {"cp1250", Charset::Windows1250},
    {"windows-1250", Charset::Windows1250},
    {"x-cp1250", Charset::Windows1250},
    {"cp1251", Charset::Windows1251},
    {"windows-1251", Charset::Windows1251},
    {"x-cp1251", Charset::Windows1251},
    // ISO-8859-1 is read as windows-1252, as browsers read it: documents so labelled are full
    // of the characters windows-1252 puts at 0x80 to 0x9F.
    {"cp1252", Charset::Windows1252},
    {"cp819", Charset::Windows1252},
    {"csisolatin1", Charset::Windows1252},
    {"ibm819", Charset::Windows1252},
    {"iso-8859-1", Charset::Windows1252},
    {"iso-ir-100", Charset::Windows1252},
    {"iso8859-1", Charset::Windows1252},
    {"iso88591", Charset::Windows1252},
    {"iso_8859-1", Charset::Windows1252},
    {"iso_8859-1:1987", Charset::Windows1252},
    {"l1", Charset::Windows1252},
    {"latin1", Charset::Windows1252},
    {"windows-1252", Charset::Windows1252},
    {"x-cp1252", Charset::Windows1252},
    {"cp1253", Charset::Windows1253},
    {"windows-1253", Charset::Windows1253},
    {"x-cp1253", Charset::Windows1253},
    {"cp1254", Charset::Windows1254},
    {"csisolatin5", Charset::Windows1254},
    {"iso-8859-9", Charset::Windows1254},
    {"iso-ir-148", Charset::Windows1254},
    {"iso8859-9", Charset::Windows1254},
    {"iso88599", Charset::Windows1254},
    {"iso_8859-9", Charset::Windows1254},
    {"iso_8859-9:1989", Charset::Windows1254},
    {"l5", Charset::Windows1254},
    {"latin5", Charset::Windows1254},
    {"windows-1254", Charset::Windows1254},
    {"x-cp1254", Charset::Windows1254},
    {"cp1255", Charset::Windows1255},
    {"windows-1255", Charset::Windows1255},
    {"x-cp1255", Charset::Windows1255},
    {"cp1256", Charset::Windows1256},
    {"windows-1256", Charset::Windows1256},
    {"x-cp1256", Charset::Windows1256},
    {"cp1257", Charset::Windows1257},
    {"windows-1257", Charset::Windows1257},
    {"x-cp1257", Charset::Windows1257},
    {"cp1258", Charset::Windows1258},
    {"windows-1258", Charset::Windows1258},
    {"x-cp1258", Charset::Windows1258},
    {"x-mac-cyrillic", Charset::XMacCyrillic},
    {"x-mac-ukrainian", Charset::XMacCyrillic},
    {"chinese", Charset::Gbk},
    {"csgb2312", Charset::Gbk},
    {"csiso58gb231280", Charset::Gbk},
    {"gb2312", Charset::Gbk},
    {"gb_2312", Charset::Gbk},
    {"gb_2312-80", Charset::Gbk},
    {"gbk", Charset::Gbk},
    {"iso-ir-58", Charset::Gbk},
    {"x-gbk", Charset::Gbk},
    {"gb18030", Charset::Gb18030},
    {"big5", Charset::Big5},
    {"big5-hkscs", Charset::Big5},
    {"cn-big5", Charset::Big5},
    {"csbig5", Charset::Big5},
    {"x-x-big5", Charset::Big5},
    {"cseucpkdfmtjapanese", Charset::EucJp},
    {"euc-jp", Charset::EucJp},
    {"x-euc-jp", Charset::EucJp},
    {"csshiftjis", Charset::ShiftJis},
    {"ms932", Charset::ShiftJis},
    {"ms_kanji", Charset::ShiftJis},
    {"shift-jis", Charset::ShiftJis},
    {"shift_jis", Charset::ShiftJis},
    {"sjis", Charset::ShiftJis},
    {"windows-31j", Charset::ShiftJis},
    {"x-sjis", Charset::ShiftJis},
    {"cseuckr", Charset::EucKr},
    {"csksc56011987", Charset::EucKr},
    {"euc-kr", Charset::EucKr},
    {"iso-ir-149", Charset::EucKr},
    {"korean", Charset::EucKr},
    {"ks_c_5601-1987", Charset::EucKr},
    {"ks_c_5601-1989", Charset::EucKr},
    {"ksc5601", Charset::EucKr},
    {"ksc_5601", Charset::EucKr},
    {"windows-949", Charset::EucKr},
    {"csiso2022jp", Charset::Iso2022Jp},
    {"iso-2022-jp", Charset::Iso2022Jp},
    {"unicode-1-1-utf-8", Charset::Utf8},
    {"unicode11utf8", Charset::Utf8},
    {"unicode20utf8", Charset::Utf8},
    {"utf-8", Charset::Utf8},
    {"utf8", Charset::Utf8},
    {"x-unicode20utf8", Charset::Utf8},
    {"unicodefffe", Charset::Utf16Be},
    {"utf-16be", Charset::Utf16Be},
    {"csunicode", Charset::Utf16Le},
    {"iso-10646-ucs-2", Charset::Utf16Le},
    {"ucs-2", Charset::Utf16Le},
    {"unicode", Charset::Utf16Le},
    {"unicodefeff", Charset::Utf16Le},
    {"utf-16", Charset::Utf16Le},
    {"utf-16le", Charset::Utf16Le},
};

// A view of the same memory, not a copy, so it must not outlive the bytes. An empty span gives an
// empty view.
std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// There is no bounds check: the caller keeps i below bytes.size(). The result is unsigned, so a
// byte such as 0xE9 becomes 233 and not a negative number that would break table indexes and
// shifts.
std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t i) {
  return std::to_integer<std::uint8_t>(bytes[i]);
}

// Assembles the 16-bit units by hand, so the result doesn't depend on the byte order of the
// machine. The bytes 41 00 read as little-endian, or 00 41 as big-endian, both give U+0041. A
// byte-order mark is not looked for here; decode_marked has to remove it first.
void decode_utf16(std::span<const std::byte> bytes, bool big_endian, std::string& out) {
  // The division rounds down, so five bytes give two units and the fifth byte is dealt with after
  // the loop.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned lo = byte_at(bytes, 2 * i + (big_endian ? 1 : 0));
    const unsigned hi = byte_at(bytes, 2 * i + (big_endian ? 0 : 1));
    units[i] = static_cast<char16_t>(lo | hi << 8);
  }
  // All units are converted in one call, because the two halves of a surrogate pair mean a
  // character only when seen together.
  out += utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) append_utf8(out, kReplacementCharacter);  // a lone last byte
}

void decode_own_table(const HighHalf& table, std::span<const std::byte> bytes, std::string& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = byte_at(bytes, i);
    // The index runs from 0 for byte 0xA0 to 95 for byte 0xFF, so it can't leave the 96 entries.
    // Bytes 0x80 to 0x9F pass through as the control characters of the same value.
    append_utf8(out, b < 0xA0 ? char32_t{b} : char32_t{table[b - 0xA0u]});
  }
}

Charset charset_of(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8: return Charset::Utf8;
    case ByteOrderMark::Utf16Le: return Charset::Utf16Le;
    case ByteOrderMark::Utf16Be: return Charset::Utf16Be;
  }
  // Reached only for a value outside the enumerators; the function still has to return something.
  return Charset::Utf8;
}

// Tells whether one byte is always one character. converted_table builds tables for the charsets
// that answer true, and decode_to uses the answer to decide whether one-byte characters go through
// the code page.
bool is_single_byte(Charset charset) {
  // Every charset is named and there is no default, so a compiler that checks switches over
  // enumerations can point here when an enumerator is added. An unlisted one would count as not
  // single-byte and get no table.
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

// Spelled out instead of using std::isspace, whose answer depends on the locale, includes the
// vertical tab and is undefined for negative char values.
bool is_label_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The upper half (bytes 80 to FF) of a single-byte charset that the platform's converter
// decodes, taken from the converter one byte at a time and corrected where converters differ
// from the code page's table:
// - bytes 80 to 9F that a Windows code page leaves unassigned are the C1 controls of the same
//   value, as Windows decodes them (iconv refuses them);
// - a few characters that converters place otherwise (glibc's Mac Cyrillic is code page 10007,
//   not 10017; Mac Roman's increment sign and Apple logo; Hebrew's sin dot).
// Decoding byte by byte through the table also keeps iconv from composing a base letter and a
// following accent of code pages 1255 and 1258 into one character.
using UpperHalf = std::array<char32_t, 128>;

struct Correction {
  Charset charset;
  // Must be 0x80 or more: converted_upper_half subtracts 0x80 to get the index, and a smaller byte
  // would land outside the table.
  std::uint8_t byte;
  char32_t character;
};

constexpr Correction kCorrections[] = {
    {Charset::XMacCyrillic, 0xA2, 0x0490}, {Charset::XMacCyrillic, 0xB6, 0x0491},
    {Charset::XMacCyrillic, 0xFF, 0x20AC}, {Charset::Macintosh, 0xC6, 0x2206},
    {Charset::Macintosh, 0xF0, 0xF8FF},    {Charset::Windows1255, 0xCA, 0x05BA},
};

// The range test needs Windows1250 to Windows1258 to be consecutive in Charset, as charset_of
// does. Windows874 is tested separately because its number lies outside that run.
bool is_windows_code_page(Charset charset) {
  return charset == Charset::Windows874 ||
         (charset >= Charset::Windows1250 && charset <= Charset::Windows1258);
}

UpperHalf converted_upper_half(Charset charset) {
  UpperHalf half{};
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const std::byte byte{static_cast<std::uint8_t>(b)};
    std::string text;
    // Calls the platform's converter directly. Going through decode_charset would enter
    // converted_table again while its static tables are still being built by this very call. Each
    // byte is a complete text of its own, so no state carries over from one byte to the next.
    platform_decode(charset, std::span(&byte, 1), text);
    const std::u16string units = utf8_to_utf16(text);
    // Anything but exactly one UTF-16 unit counts as undecodable, so an empty result is stored as
    // U+FFFD too.
    char32_t c = units.size() == 1 ? units[0] : kReplacementCharacter;
    // Byte 0x81 of windows-1252, if the converter refuses it, becomes U+0081. Bytes from 0xA0 up,
    // and the charsets that aren't Windows code pages, keep U+FFFD.
    if (c == kReplacementCharacter && b < 0xA0 && is_windows_code_page(charset)) c = b;
    half[b - 0x80] = c;
  }
  // Runs after the loop so that a correction wins over whatever the converter gave. For Mac
  // Cyrillic, byte 0xA2 overwrites entry 0x22 with U+0490.
  for (const Correction& correction : kCorrections)
    if (correction.charset == charset) half[correction.byte - 0x80u] = correction.character;
  return half;
}

// Every converted single-byte charset's upper half, built once, on first use.
const UpperHalf* converted_table(Charset charset) {
  // A local static is initialised once even when several threads arrive together: the others wait
  // until the lambda is done. The first caller therefore pays for all the charsets, with 128
  // conversions for each, and later calls are a plain lookup.
  static const auto tables = [] {
    // Sized by Gb18030, so that enumerator must stay the last in Charset; a later one would index
    // past the end.
    std::array<std::optional<UpperHalf>, static_cast<std::size_t>(Charset::Gb18030) + 1> all;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto c = static_cast<Charset>(i);
      // Multi-byte charsets and those with a table written out above stay empty, and the function
      // returns null for them.
      if (is_single_byte(c) && own_table(c) == nullptr) all[i] = converted_upper_half(c);
    }
    return all;
  }();
  const auto& table = tables[static_cast<std::size_t>(charset)];
  // The pointer refers to the static array, so it stays valid after the call and the caller must
  // not free it.
  return table ? &*table : nullptr;
}

void decode_upper_half(const UpperHalf& table, std::span<const std::byte> bytes, std::string& out) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = byte_at(bytes, i);
    // Bytes below 0x80 are taken as ASCII without asking the converter, so only the upper 128 need
    // entries; byte 0x80 reads entry 0.
    append_utf8(out, b < 0x80 ? char32_t{b} : table[b - 0x80u]);
  }
}

// A leading byte-order mark chooses the Unicode encoding it names and is dropped.
void decode_marked(Charset charset, std::span<const std::byte> bytes, std::string& out) {
  // The mark overrules even an explicit code page: with Gbk, the bytes FF FE 41 00 are read as
  // UTF-16LE and give "A". Call this only where a mark is possible, since in a single-byte charset
  // the same bytes are ordinary letters.
  if (const auto mark = sniff_byte_order_mark(as_text(bytes))) {
    charset = charset_of(mark->encoding);
    bytes = bytes.subspan(mark->size);
  }
  decode_charset(charset, bytes, out);
}

}  // namespace

// Appends to out and leaves what is there already. The order of the tests matters: the Unicode
// encodings and Replacement are settled first because platform_decode doesn't take them, and only
// multi-byte charsets such as ShiftJis or Gbk get as far as the last branch.
void decode_charset(Charset charset, std::span<const std::byte> bytes, std::string& out) {
  if (charset == Charset::Utf8) {
    out += utf8_lossy(as_text(bytes));
  } else if (is_utf16(charset)) {
    decode_utf16(bytes, charset == Charset::Utf16Be, out);
  } else if (charset == Charset::Replacement) {
    // One mark stands for the whole text, whatever its length, and an empty text stays empty.
    if (!bytes.empty()) append_utf8(out, kReplacementCharacter);
  } else if (const HighHalf* table = own_table(charset)) {
    decode_own_table(*table, bytes, out);
  } else if (const UpperHalf* converted = converted_table(charset)) {
    decode_upper_half(*converted, bytes, out);
  } else {
    platform_decode(charset, bytes, out);
  }
}

// Trims, lower-cases and looks up a label, so " ISO-8859-1\n" becomes "iso-8859-1" and gives
// Windows1252. Spaces inside the label are kept and prevent a match. An empty or blank label finds
// nothing, since no entry is empty.
std::optional<Charset> charset_of_label(std::string_view label) {
  while (!label.empty() && is_label_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_label_space(label.back())) label.remove_suffix(1);
  std::string lower(label);
  // Changes ASCII letters only, so the result is the same in every locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Label& l : kLabels)
    if (l.label == lower) return l.charset;
  return std::nullopt;
}

// The only failure is a number that charset_of doesn't know, and the error carries that number.
// The encoding is given the original number beside the charset, because 28591 and 1252, for
// instance, share a charset.
std::expected<XlsEncoding, CfbError> XlsEncoding::from_codepage(std::uint16_t codepage) {
  const auto charset = charset_of(codepage);
  if (!charset) return std::unexpected(CfbError::CodePageNotFound{codepage});
  return XlsEncoding(codepage, *charset);
}

void XlsEncoding::decode_widened(std::span<const std::byte> bytes, std::string& out) const {
  // The zero high byte is implied here, so no widened copy is needed: byte 0xE9 goes straight to
  // U+00E9.
  if (charset_ == Charset::Utf16Le) {
    // Each byte is the code point U+0000 to U+00FF.
    for (std::size_t i = 0; i < bytes.size(); ++i) append_utf8(out, byte_at(bytes, i));
    return;
  }
  std::vector<std::byte> widened(2 * bytes.size(), std::byte{0});
  for (std::size_t i = 0; i < bytes.size(); ++i) widened[2 * i] = bytes[i];
  decode_marked(charset_, widened, out);
}

// Takes at most n characters, or fewer if the bytes run out, and returns how many characters and
// how many bytes it used, so that a caller can step past them. Input that is too short is not an
// error; it shows only in the returned numbers.
XlsEncoding::Taken XlsEncoding::decode_to(std::span<const std::byte> bytes, std::size_t n,
                                          std::string& out, WidthMode mode) const {
  switch (mode) {
    // Two-byte characters of BIFF8's own strings are UTF-16 whatever the CodePage record says
    // (MS-XLS XLUnicodeString): decoding them with a workbook's ANSI code page would garble
    // every non-Latin sheet name, shared string and link path of such a workbook.
    case WidthMode::TwoByte: {
      // Counts UTF-16 units, so a surrogate pair uses up two of n. With five bytes and n of 10,
      // two units are decoded and four bytes reported; the odd byte is neither decoded nor
      // counted.
      const std::size_t l = std::min(bytes.size() / 2, n);
      decode_marked(Charset::Utf16Le, bytes.first(2 * l), out);
      return {l, 2 * l};
    }
    // One-byte characters are the low bytes of UTF-16 units; writers that declare a
    // single-byte ANSI code page put that code page's bytes there, so those decode with it.
    // Their first bytes are characters, never a byte-order mark: a name that starts with
    // "\xFF\xFE" is "ÿþ" (or that code page's two letters), not a UTF-16 text.
    case WidthMode::OneByte: {
      const std::size_t l = std::min(bytes.size(), n);
      // With windows-1251, byte 0xE9 becomes U+0439; with UTF-16 or a multi-byte charset it is
      // taken as a low byte and becomes U+00E9.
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
        decode_marked(charset_, bytes.first(l), out);
      // Both numbers are byte counts here, also for multi-byte charsets, where the decoded text
      // may hold fewer characters than the first number says.
      return {l, l};
    }
  }
  return {0, 0};  // not reached: every mode is handled above
}

std::string XlsEncoding::decode_all(std::span<const std::byte> bytes, WidthMode mode) const {
  std::string out;
  // The byte count is a large enough limit in every mode, since no character takes less than one
  // byte. The returned counts are dropped, so an odd last byte in TwoByte mode is left out without
  // a trace.
  decode_to(bytes, bytes.size(), out, mode);
  return out;
}

}  // namespace workbook_reader
