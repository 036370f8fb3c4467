// Comparing texts on the readers' hot paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace workbook_reader {

// `text` is `other`, byte for byte. Tags and attribute keys are compared millions of times in a
// large part, and `==` on views calls out to a comparison that also orders them. Names are
// short, and most that differ differ in size or first byte: a plain loop after those, inline,
// beats a call to memcmp.
inline bool same_text(std::string_view text, std::string_view other) {
  if (text.size() != other.size() || (!text.empty() && text[0] != other[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] != other[i]) return false;
  return true;
}

// `text` begins with `prefix`, compared sixteen or eight bytes at a time (the last block
// overlapping the one before it): for prefixes of a few dozen bytes matched once per element,
// where a call to memcmp costs more than the comparison.
inline bool starts_with_text(std::string_view text, std::string_view prefix) {
  const std::size_t size = prefix.size();
  if (text.size() < size) return false;
  if (size < 8) return same_text(text.substr(0, size), prefix);
#ifdef __SSE2__
  if (size >= 16) {
    const auto same_block = [&](std::size_t at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix.data() + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
    };
    for (std::size_t at = 0; at + 16 < size; at += 16)
      if (!same_block(at)) return false;
    return same_block(size - 16);
  }
#endif
  const auto word = [](std::string_view bytes, std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  for (std::size_t at = 0; at + 8 < size; at += 8)
    if (word(text, at) != word(prefix, at)) return false;
  return word(text, size - 8) == word(prefix, size - 8);
}

}  // namespace workbook_reader
