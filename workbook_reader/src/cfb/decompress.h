// The compression of the VBA project's streams ([MS-OVBA] CompressedContainer): a signature
// byte, then chunks of at most 4096 decompressed bytes, each stored as is or as LZ77 tokens.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "workbook_reader/cfb.h"

namespace workbook_reader::cfb {

// The most a compressed container of `input` bytes decompresses to here. A well-formed chunk
// turns at least 3 bytes into at most 4096, so data could claim over a thousand times its size;
// real module sources compress a few times at most, so 32 times the input (and 64 KiB for small
// inputs) leaves room for any of them while a hostile stream cannot ask for gigabytes.
constexpr std::size_t max_decompressed(std::size_t input) { return 32 * input + (64 << 10); }

// The decompressed bytes. Fails with `Invalid` ("signature") when the first byte is not 0x01,
// and with `Compressed` for empty input, a bad chunk signature, a copy token reaching before
// its chunk, an uncompressed chunk cut short, a chunk or an output too long. A compressed chunk
// whose declared size runs past the input ends with the input.
std::expected<std::vector<std::byte>, CfbError> decompress_stream(std::span<const std::byte> input);

}  // namespace workbook_reader::cfb
