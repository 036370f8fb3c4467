#include "xml/tag.h"

#include <bit>

#include "xml/byte_scan.h"
#include "xml/char_class.h"

namespace workbook_reader::xml_detail {
namespace {

std::string_view until_space(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !is_space(text[n])) ++n;
  return text.substr(0, n);
}

#ifdef __SSE2__
// Bits of the bytes of `block` equal to `c`.
unsigned bits_of(__m128i block, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// Bit `bit` and every bit below it.
unsigned up_to(unsigned bit) { return (2u << bit) - 1; }

// Bit i set when the bits 0..i of `bits` hold an odd count: of a block's quote bits, the
// bytes from each opening quote up to (not including) its closing one.
unsigned prefix_parity(unsigned bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  return bits & 0xFFFF;
}
#endif

}  // namespace

std::size_t find_tag_end(std::string_view text, std::size_t from) {
  char quote = 0;  // the quote of the value being passed over, 0 outside values
#ifdef __SSE2__
  // Sixteen bytes at a time: the block's '>' and quotes are taken in order as bit masks, so a
  // tag with a few short attribute values is passed over in one or two blocks.
  for (; text.size() - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    unsigned gt = bits_of(block, '>'), double_quotes = bits_of(block, '"'),
             single_quotes = bits_of(block, '\'');
    // Most tags quote every value alike: when one kind of quote is all the block can open or
    // close values with, the bytes inside values are the running parity of those quotes.
    const bool only_double = single_quotes == 0 && quote != '\'';
    if (only_double || (double_quotes == 0 && quote != '"')) {
      const char kind = only_double ? '"' : '\'';
      const unsigned quotes = only_double ? double_quotes : single_quotes;
      const unsigned inside = prefix_parity(quotes) ^ (quote == kind ? 0xFFFF : 0);
      if (const unsigned outside = gt & ~inside; outside != 0)
        return from + static_cast<unsigned>(std::countr_zero(outside));
      quote = inside >> 15 != 0 ? kind : 0;  // whether the block ends inside a value
      continue;
    }
    for (;;) {
      if (quote != 0) {
        const unsigned closing = quote == '"' ? double_quotes : single_quotes;
        if (closing == 0) break;
        const unsigned passed = up_to(static_cast<unsigned>(std::countr_zero(closing)));
        gt &= ~passed, double_quotes &= ~passed, single_quotes &= ~passed;
        quote = 0;
      }
      const unsigned any = gt | double_quotes | single_quotes;
      if (any == 0) break;
      const auto bit = static_cast<unsigned>(std::countr_zero(any));
      if (gt >> bit & 1) return from + bit;
      quote = double_quotes >> bit & 1 ? '"' : '\'';
      const unsigned passed = up_to(bit);
      gt &= ~passed, double_quotes &= ~passed, single_quotes &= ~passed;
    }
  }
#endif
  for (; from < text.size(); ++from) {
    const char c = text[from];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '>') {
      return from;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return kNotFound;
}

Tag parse_tag(std::string_view token) {
  if (token[1] == '/') return Tag{true, false, until_space(token.substr(2, token.size() - 3)), {}};
  std::string_view inner = token.substr(1, token.size() - 2);
  const bool empty_element = !inner.empty() && inner.back() == '/';
  if (empty_element) inner.remove_suffix(1);
  const std::string_view name = until_space(inner);
  return Tag{false, empty_element, name, inner.substr(name.size())};
}

}  // namespace workbook_reader::xml_detail
