#include "zip/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVINE_CRC32_FOLDING 1
#endif

namespace workbook_reader::zip_detail {
namespace {

#ifdef QUORVINE_CRC32_FOLDING
// Folding with carry-less multiplication, after Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (2009), in its bit-reflected form. The constants
// are powers of x modulo the CRC-32 polynomial, bit-reflected: x^(4*128+32) and x^(4*128-32)
// fold four blocks at once, x^(128+32) and x^(128-32) one block, x^64 the last 96 bits; then
// a Barrett reduction with the polynomial and its quotient.
#define QUORVINE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

QUORVINE_FOLDING_TARGET __m128i load(const std::byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x's low half times k's low half, plus x's high half times k's high half.
QUORVINE_FOLDING_TARGET __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The CRC register (the complement of a zlib crc) after `bytes`, whose size is a multiple of
// 16 and at least 64.
QUORVINE_FOLDING_TARGET std::uint32_t fold_blocks(std::uint32_t state,
                                                  std::span<const std::byte> bytes) {
  const __m128i four_blocks = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i one_block = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i last_bits = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  const std::byte* at = bytes.data();
  std::size_t left = bytes.size();
  __m128i x0 = _mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = load(at + 16), x2 = load(at + 32), x3 = load(at + 48);
  for (at += 64, left -= 64; left >= 64; at += 64, left -= 64) {
    x0 = _mm_xor_si128(fold(x0, four_blocks), load(at));
    x1 = _mm_xor_si128(fold(x1, four_blocks), load(at + 16));
    x2 = _mm_xor_si128(fold(x2, four_blocks), load(at + 32));
    x3 = _mm_xor_si128(fold(x3, four_blocks), load(at + 48));
  }
  x0 = _mm_xor_si128(fold(x0, one_block), x1);
  x0 = _mm_xor_si128(fold(x0, one_block), x2);
  x0 = _mm_xor_si128(fold(x0, one_block), x3);
  for (; left >= 16; at += 16, left -= 16) x0 = _mm_xor_si128(fold(x0, one_block), load(at));

  // 128 bits to 96, 96 to 64, then the Barrett reduction to 32.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, one_block, 0x10));
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), last_bits, 0x00),
                     _mm_srli_si128(x0, 4));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
  x0 = _mm_xor_si128(x0, _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00));
  return static_cast<std::uint32_t>(_mm_extract_epi32(x0, 1));
}

bool can_fold() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> bytes) {
#ifdef QUORVINE_CRC32_FOLDING
  if (bytes.size() >= 64 && can_fold()) {
    const std::size_t blocks = bytes.size() / 16 * 16;
    crc = ~fold_blocks(~crc, bytes.first(blocks));
    bytes = bytes.subspan(blocks);
  }
#endif
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;  // zlib counts in uInt
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kMostPerCall);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace workbook_reader::zip_detail
