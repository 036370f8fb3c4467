// Finding the few byte values the XML reader looks for, sixteen or eight bytes at a time: the
// text and references of workbook parts are mostly short runs of ASCII, and a wide test beats
// both a byte loop and a call to memchr on them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace workbook_reader::xml_detail {

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Offset of the first byte at or after `from` that is one of `Bytes`, or (with `kHighBytes`)
// at least 0x80; kNotFound when there is none.
template <bool kHighBytes, char... Bytes>
std::size_t find_first(std::string_view text, std::size_t from) {
#ifdef __SSE2__
  // Sixteen bytes at a time where SSE2 is there (every x86-64 processor).
  for (; text.size() - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    __m128i found = kHighBytes ? block : _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    if (const int mask = _mm_movemask_epi8(found); mask != 0)
      return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    // A high bit in each byte of `word` that is zero (and possibly in bytes after the first
    // zero byte, which the lowest bit then comes before).
    const auto zero_bytes = [](std::uint64_t word) { return (word - kOnes) & ~word & kHigh; };
    for (; text.size() - from >= 8; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + from, sizeof word);
      std::uint64_t found = kHighBytes ? word & kHigh : 0;
      found |=
          (std::uint64_t{0} | ... | zero_bytes(word ^ (kOnes * static_cast<unsigned char>(Bytes))));
      if (found != 0) return from + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
  }
  for (; from < text.size(); ++from) {
    const char c = text[from];
    if ((kHighBytes && static_cast<unsigned char>(c) >= 0x80) || ((c == Bytes) || ...)) return from;
  }
  return kNotFound;
}

}  // namespace workbook_reader::xml_detail
