#include "workbook_reader/xls_encoding.h"

#include <gtest/gtest.h>

#include "unit/cfb_writer.h"

namespace workbook_reader {
namespace {

using test_support::Bytes;
using test_support::Le;

XlsEncoding encoding(std::uint16_t codepage) {
  auto e = XlsEncoding::from_codepage(codepage);
  EXPECT_TRUE(e) << codepage;
  return *e;
}

Bytes raw(const std::string& s) { return Le().ascii(s); }
// From a literal, embedded NULs included.
template <std::size_t N>
Bytes raw(const char (&s)[N]) {
  return Le().ascii({s, N - 1});
}

TEST(XlsEncoding, AcceptsExactlyTheTable) {
  const std::uint16_t accepted[] = {
      866,   874,   28601, 932,   936,   20936, 51936, 949,   20949, 51949, 950,   951,   1200,
      1201,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  10000, 10017, 20866,
      20932, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28600, 28603,
      28604, 28605, 28606, 38598, 50220, 50221, 50222, 50225, 50227, 52936, 54936, 65001};
  for (auto cp : accepted) EXPECT_TRUE(XlsEncoding::from_codepage(cp)) << cp;
  const std::uint16_t refused[] = {0, 37, 437, 1249, 1259, 10007, 20127, 28602, 65000, 65535};
  for (auto cp : refused) EXPECT_FALSE(XlsEncoding::from_codepage(cp)) << cp;
  EXPECT_EQ(XlsEncoding::from_codepage(37).error().display(), "Codepage 25 not found");
}

// One characteristic character per code page, decoded from its bytes as stored.
TEST(XlsEncoding, DecodesEachCodePage) {
  struct Case {
    std::uint16_t codepage;
    std::string bytes;
    std::string text;
  } cases[] = {
      {866, "\x80", "А"},
      {874, "\xA1", "ก"},
      {28601, "\xA1", "ก"},
      {932, "\x82\xA0", "あ"},
      {936, "\xC4\xE3", "你"},
      {949, "\xB0\xA1", "가"},
      {950, "\xA4\xA4", "中"},
      {1250, "\x8A", "Š"},
      {1251, "\xC0", "А"},
      {1252, "\x80", "€"},
      {28591, "\x80", "€"},
      {1253, "\xC1", "Α"},
      {1254, "\xD0", "Ğ"},
      {28599, "\xD0", "Ğ"},
      {1255, "\xE0", "א"},
      {1256, "\xC7", "ا"},
      {1257, "\xC0", "Ą"},
      {1258, "\xD0", "Đ"},
      {10000, "\x80", "Ä"},
      {10017, "\x80", "А"},
      {20866, "\xE1", "А"},
      {20932, "\xA4\xA2", "あ"},
      {21866, "\xA4", "є"},
      {28592, "\xA1", "Ą"},
      {28595, "\xB0", "А"},
      {28597, "\xC1", "Α"},
      {28598, "\xE0", "א"},
      {38598, "\xE0", "א"},
      {28600, "\xA1\xBD", "Ą―"},
      {28603, "\xA1", "”"},
      {28604, "\xA1\xFF", "Ḃÿ"},
      {28605, "\xA4", "€"},
      {28606, "\xA4\xAA", "€Ș"},
      {50220, "\x1B$B$\"\x1B(B", "あ"},
      {54936, "\xC4\xE3", "你"},
      {65001, "\xC3\xA9", "é"},
      {52936, "abc", "\xEF\xBF\xBD"},
      {50225, "", ""},
      // As each code page's table says on every platform: unassigned bytes of the Windows code
      // pages are C1 controls, accents stay apart from their letters, 10017 is not 10007.
      {1252, "\x81\x8D\x9D", "\u0081\u008D\u009D"},
      {1250, "\x81", "\u0081"},
      {1253, "\x81\xA2", "\u0081\u0386"},
      {874, "\x81", "\u0081"},
      {1255, "\xE0\xC8\xCA", "\u05D0\u05B8\u05BA"},
      {1258, "a\xCC", "a\u0300"},
      {10017, "\xA2\xB6\xFF\xDF", "\u0490\u0491\u20AC\u044F"},
      {10000, "\xC6\xF0", "\u2206\uF8FF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encoding(c.codepage).decode_all(raw(c.bytes), WidthMode::Unspecified), c.text)
        << c.codepage;
}

TEST(XlsEncoding, WidthModes) {
  const XlsEncoding utf16 = encoding(1200);
  std::string out;
  // Two-byte: UTF-16LE units, at most n characters.
  EXPECT_EQ(utf16.decode_to(Le().utf16(u"Qué").u8(0x41).v, 2, out, WidthMode::TwoByte),
            (XlsEncoding::Taken{2, 4}));
  EXPECT_EQ(out, "Qu");
  // One-byte: each byte is the low byte of a unit, so U+0000 to U+00FF.
  out.clear();
  EXPECT_EQ(utf16.decode_to(raw("caf\xE9"), 9, out, WidthMode::OneByte),
            (XlsEncoding::Taken{4, 4}));
  EXPECT_EQ(out, "café");
  // BIFF8's two widths are UTF-16 whatever the code page: a workbook that declares an ANSI
  // code page keeps its non-Latin names.
  EXPECT_EQ(encoding(1252).decode_all(raw("a\x80"), WidthMode::OneByte), "a\xE2\x82\xAC");
  EXPECT_EQ(encoding(932).decode_all(raw("a\xE9"), WidthMode::OneByte), "a\xC3\xA9");
  EXPECT_EQ(encoding(932).decode_all(Le().utf16(u"\u6570\u636E.xls").v, WidthMode::TwoByte),
            "\xE6\x95\xB0\xE6\x8D\xAE.xls");
  // Unspecified: a UTF-16 code page widens like one-byte mode ...
  EXPECT_EQ(utf16.decode_all(raw("\xE9"), WidthMode::Unspecified), "é");
  // ... other code pages decode the bytes as they stand, multi-byte ones included.
  EXPECT_EQ(encoding(932).decode_all(raw("Mod\x82\xA0"), WidthMode::Unspecified), "Modあ");
  out.clear();
  EXPECT_EQ(encoding(1251).decode_to(raw("\xC0\xC1\xC2"), 2, out, WidthMode::Unspecified),
            (XlsEncoding::Taken{2, 2}));
  EXPECT_EQ(out, "АБ");
}

TEST(XlsEncoding, ByteOrderMarkSelectsTheEncodingAndIsDropped) {
  const XlsEncoding utf16 = encoding(1200);
  EXPECT_EQ(utf16.decode_all(raw("\xFF\xFEh\0i\0"), WidthMode::TwoByte), "hi");
  EXPECT_EQ(utf16.decode_all(raw("\xFE\xFF\0h\0i"), WidthMode::TwoByte), "hi");
  EXPECT_EQ(encoding(1252).decode_all(raw("\xEF\xBB\xBF\xC3\xA9"), WidthMode::Unspecified), "é");
  // One-byte strings hold characters from their first byte: no mark is looked for.
  const std::pair<std::uint16_t, const char*> one_byte[] = {
      {1200, "ÿþa"}, {1252, "ÿþa"}, {1251, "яюa"}};
  for (const auto& [codepage, text] : one_byte)
    EXPECT_EQ(encoding(codepage).decode_all(raw("\xFF\xFE"
                                                "a"),
                                            WidthMode::OneByte),
              text)
        << codepage;
  EXPECT_EQ(encoding(1252).decode_all(raw("\xEF\xBB\xBFx"), WidthMode::OneByte), "ï»¿x");
  // Malformed input becomes U+FFFD: a lone surrogate, an invalid UTF-8 byte.
  EXPECT_EQ(utf16.decode_all(raw("\x00\xD8"
                                 "a\0"),
                             WidthMode::TwoByte),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(encoding(65001).decode_all(raw("a\xFF"), WidthMode::Unspecified), "a\xEF\xBF\xBD");
  EXPECT_EQ(encoding(932).decode_all(raw("a\x82"), WidthMode::Unspecified), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace workbook_reader
