#include "cfb/decompress.h"

#include <algorithm>

#include "workbook_reader/byte_cursor.h"

namespace workbook_reader::cfb {
namespace {

constexpr std::byte kSignature{0x01};
constexpr std::size_t kChunkSize = 4096;
constexpr std::uint16_t kChunkSignature = 0x3000;  // bits 12 to 14 of a chunk header: 0b011
constexpr std::uint16_t kChunkSignatureMask = 0x7000;
constexpr std::uint16_t kChunkCompressed = 0x8000;
constexpr std::uint16_t kChunkSizeMask = 0x0FFF;

using Status = std::expected<void, CfbError>;

CfbError fault(CompressionFault kind, std::size_t at) { return CfbError::Compressed{kind, at}; }

// A copy token splits into an offset and a length; the split moves with the bytes the chunk has
// decompressed so far (`done`): the more there are, the further back an offset may reach.
struct Copy {
  std::size_t offset, length;
};
Copy split_copy_token(std::uint16_t token, std::size_t done) {
  unsigned bit_count = 4;
  while (bit_count < 12 && (std::size_t{1} << bit_count) < done) ++bit_count;
  const auto length_mask = static_cast<std::uint16_t>(0xFFFF >> bit_count);
  return {(std::size_t{static_cast<std::uint16_t>(token & ~length_mask)} >> (16 - bit_count)) + 1,
          std::size_t{static_cast<std::uint16_t>(token & length_mask)} + 3};
}

// The tokens of one compressed chunk, from `cursor` up to `end`: groups of a flag byte and
// eight tokens, a literal byte for a clear flag bit and a copy token for a set one.
Status decompress_chunk(ByteCursor& cursor, std::size_t end, std::vector<std::byte>& out) {
  const std::size_t chunk_start = out.size();
  while (cursor.position() < end) {
    const auto flags = cursor.u8();
    for (unsigned bit = 0; bit < 8 && cursor.position() < end; ++bit) {
      const std::size_t at = cursor.position();
      if ((flags >> bit & 1) == 0) {
        if (out.size() - chunk_start == kChunkSize)
          return std::unexpected(fault(CompressionFault::ChunkTooLong, at));
        out.push_back(cursor.bytes(1)[0]);
        continue;
      }
      if (end - at < 2) return {};  // a token cut by the chunk's end: the chunk ends
      const Copy copy = split_copy_token(cursor.u16le(), out.size() - chunk_start);
      if (copy.offset > out.size() - chunk_start)
        return std::unexpected(fault(CompressionFault::CopyBeforeChunk, at));
      if (out.size() - chunk_start + copy.length > kChunkSize)
        return std::unexpected(fault(CompressionFault::ChunkTooLong, at));
      // Byte by byte: a copy may overlap the bytes it writes, repeating them.
      for (std::size_t i = 0; i < copy.length; ++i) out.push_back(out[out.size() - copy.offset]);
    }
  }
  return {};
}

Status decompress_one(ByteCursor& cursor, std::vector<std::byte>& out) {
  const std::size_t at = cursor.position();
  const std::uint16_t header = cursor.u16le();
  if ((header & kChunkSignatureMask) != kChunkSignature)
    return std::unexpected(fault(CompressionFault::ChunkSignature, at));
  if ((header & kChunkCompressed) == 0) {
    const auto raw = cursor.bytes(kChunkSize);
    if (cursor.failed()) return std::unexpected(fault(CompressionFault::UncompressedChunkCut, at));
    out.insert(out.end(), raw.begin(), raw.end());
    return {};
  }
  const std::size_t data_size =
      std::size_t{static_cast<std::uint16_t>(header & kChunkSizeMask)} + 1;
  const std::size_t end = cursor.position() + std::min(data_size, cursor.remaining());
  return decompress_chunk(cursor, end, out);
}

}  // namespace

std::expected<std::vector<std::byte>, CfbError> decompress_stream(
    std::span<const std::byte> input) {
  if (input.empty()) return std::unexpected(fault(CompressionFault::Empty, 0));
  if (input[0] != kSignature)
    return std::unexpected(
        CfbError::Invalid{"signature", "0x01", std::to_integer<std::uint16_t>(input[0])});
  const std::size_t limit = max_decompressed(input.size());
  std::vector<std::byte> out;
  ByteCursor cursor(input);
  cursor.skip(1);
  while (cursor.remaining() >= 2) {
    const std::size_t at = cursor.position();
    if (auto chunk = decompress_one(cursor, out); !chunk) return std::unexpected(chunk.error());
    if (out.size() > limit) return std::unexpected(fault(CompressionFault::TooLong, at));
  }
  return out;
}

}  // namespace workbook_reader::cfb
