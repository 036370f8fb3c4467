// CRC-32 of ZIP entries (the polynomial of ISO 3309 / ITU-T V.42, as zlib computes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace workbook_reader::zip_detail {

// `crc` updated with `bytes`, with zlib's crc32 conventions (start from 0). Where the processor
// has carry-less multiplication, 16-byte blocks are folded with it, several times faster than
// a table: the check then costs little beside inflating.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> bytes);

}  // namespace workbook_reader::zip_detail
