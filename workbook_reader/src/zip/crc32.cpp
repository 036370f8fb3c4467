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
// Polynomials Using PCLMULQDQ Instruction" (2009), in its bit-reflected form. A 128-bit block
// moves d bits forward when its low half is multiplied by x^(d+32) and its high half by
// x^(d-32), modulo the CRC-32 polynomial and bit-reflected; the constants below are those pairs
// (low, high) for d = 128 (one block), 512 (four blocks) and so on, then x^64 for the last 96
// bits and the polynomial and its quotient for the Barrett reduction to 32 bits.
#define QUORVINE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))
#define QUORVINE_WIDE_FOLDING_TARGET __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

struct Fold {
  long long low, high;
};
constexpr Fold kFold128{0x1751997d0, 0x0ccaa009e};
constexpr Fold kFold256{0x0f1da05aa, 0x15a546366};
constexpr Fold kFold384{0x03db1ecdc, 0x174359406};
constexpr Fold kFold512{0x154442bd4, 0x1c6e41596};
constexpr Fold kFold2048{0x11542778a, 0x1322d1430};

QUORVINE_FOLDING_TARGET __m128i constants(Fold k) { return _mm_set_epi64x(k.high, k.low); }

QUORVINE_FOLDING_TARGET __m128i load(const std::byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x's low half times k's low half, plus x's high half times k's high half.
QUORVINE_FOLDING_TARGET __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds the 16-byte blocks of `bytes` (whose size is a multiple of 16) into `x`, the blocks
// before them already folded.
QUORVINE_FOLDING_TARGET __m128i fold_each(__m128i x, std::span<const std::byte> bytes) {
  const __m128i one_block = constants(kFold128);
  for (std::size_t at = 0; at < bytes.size(); at += 16)
    x = _mm_xor_si128(fold(x, one_block), load(bytes.data() + at));
  return x;
}

// The CRC register after the blocks folded into `x`: 128 bits to 96, 96 to 64, then the
// Barrett reduction to 32.
QUORVINE_FOLDING_TARGET std::uint32_t reduce(__m128i x) {
  const __m128i last_bits = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, constants(kFold128), 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), last_bits, 0x00),
                    _mm_srli_si128(x, 4));
  const __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00));
  return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

// The CRC register (the complement of a zlib crc) after `bytes`, whose size is a multiple of
// 16 and at least 64: four blocks at a time, in four independent chains.
QUORVINE_FOLDING_TARGET std::uint32_t fold_blocks(std::uint32_t state,
                                                  std::span<const std::byte> bytes) {
  const __m128i four_blocks = constants(kFold512), one_block = constants(kFold128);
  const std::byte* at = bytes.data();
  __m128i x0 = _mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = load(at + 16), x2 = load(at + 32), x3 = load(at + 48);
  std::size_t done = 64;
  for (; bytes.size() - done >= 64; done += 64) {
    at = bytes.data() + done;
    x0 = _mm_xor_si128(fold(x0, four_blocks), load(at));
    x1 = _mm_xor_si128(fold(x1, four_blocks), load(at + 16));
    x2 = _mm_xor_si128(fold(x2, four_blocks), load(at + 32));
    x3 = _mm_xor_si128(fold(x3, four_blocks), load(at + 48));
  }
  x0 = _mm_xor_si128(fold(x0, one_block), x1);
  x0 = _mm_xor_si128(fold(x0, one_block), x2);
  x0 = _mm_xor_si128(fold(x0, one_block), x3);
  return reduce(fold_each(x0, bytes.subspan(done)));
}

// A 512-bit register holding a constant pair for each of its blocks, first to last.
QUORVINE_WIDE_FOLDING_TARGET __m512i wide_constants(Fold first, Fold second, Fold third,
                                                    Fold last) {
  return _mm512_set_epi64(last.high, last.low, third.high, third.low, second.high, second.low,
                          first.high, first.low);
}
// The same pair for every block.
QUORVINE_WIDE_FOLDING_TARGET __m512i wide_constants(Fold k) { return wide_constants(k, k, k, k); }

QUORVINE_WIDE_FOLDING_TARGET __m512i wide_load(const std::byte* at) {
  return _mm512_loadu_si512(at);
}

QUORVINE_WIDE_FOLDING_TARGET __m512i wide_fold(__m512i x, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                          _mm512_clmulepi64_epi128(x, k, 0x11));
}

// The same with 512-bit registers, four blocks in each, where the processor has them: 256
// bytes at a time, in four chains. `bytes` is a multiple of 16 and at least 256.
QUORVINE_WIDE_FOLDING_TARGET std::uint32_t wide_fold_blocks(std::uint32_t state,
                                                            std::span<const std::byte> bytes) {
  const __m512i sixteen_blocks = wide_constants(kFold2048), four_blocks = wide_constants(kFold512);
  const std::byte* at = bytes.data();
  __m512i x0 = _mm512_xor_si512(wide_load(at),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
  __m512i x1 = wide_load(at + 64), x2 = wide_load(at + 128), x3 = wide_load(at + 192);
  std::size_t done = 256;
  for (; bytes.size() - done >= 256; done += 256) {
    at = bytes.data() + done;
    x0 = _mm512_xor_si512(wide_fold(x0, sixteen_blocks), wide_load(at));
    x1 = _mm512_xor_si512(wide_fold(x1, sixteen_blocks), wide_load(at + 64));
    x2 = _mm512_xor_si512(wide_fold(x2, sixteen_blocks), wide_load(at + 128));
    x3 = _mm512_xor_si512(wide_fold(x3, sixteen_blocks), wide_load(at + 192));
  }
  x0 = _mm512_xor_si512(wide_fold(x0, four_blocks), x1);
  x0 = _mm512_xor_si512(wide_fold(x0, four_blocks), x2);
  x0 = _mm512_xor_si512(wide_fold(x0, four_blocks), x3);
  // The register's four blocks to one: each moved forward to the last, which stays as it is.
  const __m512i to_last = wide_constants(kFold384, kFold256, kFold128, Fold{0, 0});
  const __m512i moved = wide_fold(x0, to_last);  // its last block is zero
  // Zero-masked extracts: the plain ones start from an undefined register, which GCC 12
  // reports as uninitialised.
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, x0, 3);
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 0));
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 1));
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, moved, 2));
  return reduce(fold_each(x, bytes.subspan(done)));
}

bool can_fold() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

bool can_fold_wide() {
  static const bool supported =
      can_fold() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return supported;
}
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> bytes) {
#ifdef QUORVINE_CRC32_FOLDING
  if (bytes.size() >= 64 && can_fold()) {
    const std::size_t blocks = bytes.size() / 16 * 16;
    crc = blocks >= 256 && can_fold_wide() ? ~wide_fold_blocks(~crc, bytes.first(blocks))
                                           : ~fold_blocks(~crc, bytes.first(blocks));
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
