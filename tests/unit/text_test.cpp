#include "workbook_reader/text.h"

#include <gtest/gtest.h>

namespace workbook_reader {
namespace {

TEST(Text, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},          {"Pr\xC3\xA9vu", true},        {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},          {"\xC0\xAF", false},            {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"a\xFF" "b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
  EXPECT_EQ(utf8_lossy("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Text, Utf16RoundTripAndLoneSurrogates) {
  const std::string text = "Z\xC3\xBCrich \xF0\x9F\x98\x80";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
  EXPECT_EQ(utf16_to_utf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, PercentDecoding) {
  EXPECT_EQ(percent_decode_utf8("Old%20Quotes/Price%20List.xlsx"), "Old Quotes/Price List.xlsx");
  EXPECT_EQ(percent_decode_utf8("%C3%A9t%C3%A9.xlsx"), "\xC3\xA9t\xC3\xA9.xlsx");
  EXPECT_EQ(percent_decode_utf8("100%.xlsx"), "100%.xlsx");
  EXPECT_EQ(percent_decode_utf8("a%2"), "a%2");
  // Escapes that do not form UTF-8 leave the whole text as written.
  EXPECT_EQ(percent_decode_utf8("caf%E9%20bar.xlsx"), "caf%E9%20bar.xlsx");
}

}  // namespace
}  // namespace workbook_reader
