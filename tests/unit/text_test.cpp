#include "workbook_reader/text.h"

#include <gtest/gtest.h>

#include "text/hex.h"
#include "text/same_text.h"
#include "unit/fuzz_corpus.h"

// The fuzz target's entry code, replayed over its corpus below.
#define LLVMFuzzerTestOneInput TextFuzzOneInput
#include "../fuzz/text_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace workbook_reader {
namespace {

TEST(Hex, NoPrefixNoLeadingZerosInEitherCase) {
  struct Case {
    std::uint64_t value;
    const char* lower;
    const char* upper;
  } cases[] = {
      {0, "0", "0"},
      {0x5, "5", "5"},
      {0xAB, "ab", "AB"},
      {0x1000, "1000", "1000"},
      {0xFFFFFFFF, "ffffffff", "FFFFFFFF"},
      {0xFEDCBA9876543210, "fedcba9876543210", "FEDCBA9876543210"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_lower(c.value), c.lower);
    EXPECT_EQ(hex_upper(c.value), c.upper);
  }
}

// Prefixes are compared a word at a time: sizes around and across the words, a difference at
// every byte, and texts shorter than the prefix.
TEST(Text, StartsWithTextAtEverySize) {
  const std::string text = "</text:p></table:table-cell><table:table-cell>";
  for (std::size_t size = 0; size <= text.size(); ++size) {
    const std::string prefix = text.substr(0, size);
    EXPECT_TRUE(starts_with_text(text, prefix)) << size;
    EXPECT_EQ(starts_with_text(std::string_view(text).substr(0, size / 2), prefix), size == 0);
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = prefix;
      changed[at] ^= 0x20;
      EXPECT_FALSE(starts_with_text(text, changed)) << size << " " << at;
    }
  }
}

TEST(Text, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"Pr\xC3\xA9vu", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"a\xFF"
       "b",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// Validation checks whole sequences by their byte ranges; decoding to UTF-16 goes code point by
// code point. They agree on every lead byte at the edges of its range, with every second byte
// and sample further bytes, whole and cut short, alone and between ASCII.
TEST(Text, Utf8ValidationAgreesWithDecoding) {
  const unsigned char leads[] = {0x80, 0xBF, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED,
                                 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  const unsigned char later[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC3};
  for (const unsigned char lead : leads)
    for (int second = 0; second < 256; ++second)
      for (const unsigned char third : later)
        for (const unsigned char fourth : later) {
          const std::string sequence{static_cast<char>(lead), static_cast<char>(second),
                                     static_cast<char>(third), static_cast<char>(fourth)};
          for (std::size_t size = 1; size <= sequence.size(); ++size) {
            const std::string cut = sequence.substr(0, size);
            for (const std::string& text : {cut, "ab" + cut + "c"}) {
              const std::string decoded = utf16_to_utf8(utf8_to_utf16(text));
              ASSERT_EQ(utf8_lossy(text), decoded) << testing::PrintToString(text);
              ASSERT_EQ(is_valid_utf8(text), decoded == text) << testing::PrintToString(text);
            }
          }
        }
}

TEST(Text, Utf16RoundTripAndLoneSurrogates) {
  const std::string text = "Z\xC3\xBCrich \xF0\x9F\x98\x80";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
  EXPECT_EQ(utf16_to_utf8(u"a\xD800"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Text, PercentDecoding) {
  EXPECT_EQ(percent_decode_utf8("Old%20Quotes/Price%20List.xlsx"), "Old Quotes/Price List.xlsx");
  EXPECT_EQ(percent_decode_utf8("%C3%A9t%C3%A9.xlsx"), "\xC3\xA9t\xC3\xA9.xlsx");
  EXPECT_EQ(percent_decode_utf8("100%.xlsx"), "100%.xlsx");
  EXPECT_EQ(percent_decode_utf8("a%2"), "a%2");
  // Escapes that do not form UTF-8 leave the whole text as written.
  EXPECT_EQ(percent_decode_utf8("caf%E9%20bar.xlsx"), "caf%E9%20bar.xlsx");
}

TEST(Text, FuzzCorpusReplays) { test_support::replay_corpus("text", TextFuzzOneInput); }

TEST(Text, ByteOrderMarks) {
  struct Case {
    std::string bytes;
    std::optional<ByteOrderMark> mark;
    std::size_t size;
  } cases[] = {
      {"\xEF\xBB\xBF<a/>", ByteOrderMark::Utf8, 3},
      {"\xEF\xBB\xBF", ByteOrderMark::Utf8, 3},
      {std::string("\xFF\xFE<\0", 4), ByteOrderMark::Utf16Le, 2},
      {std::string("\xFE\xFF\0<", 4), ByteOrderMark::Utf16Be, 2},
      {"\xEF\xBB", std::nullopt, 0},
      {"\xFF", std::nullopt, 0},
      {"\xFE\xFE", std::nullopt, 0},
      {"a\xEF\xBB\xBF", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto sniffed = sniff_byte_order_mark(c.bytes);
    ASSERT_EQ(sniffed.has_value(), c.mark.has_value()) << c.bytes;
    if (!sniffed) continue;
    EXPECT_EQ(sniffed->encoding, *c.mark) << c.bytes;
    EXPECT_EQ(sniffed->size, c.size) << c.bytes;
  }
}

}  // namespace
}  // namespace workbook_reader
