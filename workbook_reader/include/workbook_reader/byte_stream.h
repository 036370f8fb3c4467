// Forward-only byte streams read chunk by chunk: the shape shared by the ZIP entry reader and
// the in-memory test and fuzz inputs, and what the XML reader pulls its bytes from.
#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "workbook_reader/io.h"

namespace workbook_reader {

// One step of a byte stream: a run of bytes, or the end of the stream.
struct Chunk {
  enum class Kind { Data, End };
  Kind kind;
  std::span<const std::byte> bytes;  // empty for End; valid until the stream's next call
};

class ChunkStream {
 public:
  virtual ~ChunkStream() = default;
  // The next run of bytes (never empty), or End once the stream is exhausted (and on every
  // call after that), or the I/O error that stopped it.
  virtual std::expected<Chunk, IoError> next() = 0;
};

// A stream over bytes held by the caller, handed out in chunks of at most `chunk_size` bytes
// (tests use small chunks to cut tokens at every position).
class SpanStream final : public ChunkStream {
 public:
  explicit SpanStream(std::span<const std::byte> bytes, std::size_t chunk_size = 65536)
      : bytes_(bytes), chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}

  std::expected<Chunk, IoError> next() override {
    if (bytes_.empty()) return Chunk{Chunk::Kind::End, {}};
    const std::size_t n = bytes_.size() < chunk_size_ ? bytes_.size() : chunk_size_;
    const auto run = bytes_.first(n);
    bytes_ = bytes_.subspan(n);
    return Chunk{Chunk::Kind::Data, run};
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t chunk_size_;
};

}  // namespace workbook_reader
