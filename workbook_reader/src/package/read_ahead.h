// Reading a large part on two cores: one inflates while the other parses what it already has.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "workbook_reader/byte_stream.h"

namespace workbook_reader::package {

// A chunk stream that pulls the chunks of `source` on a thread of its own, at most two batches
// of about a megabyte ahead of its reader, who gets the same bytes in the same order, then the
// same End or error. While it lives, nothing else may read `source`; destroying it stops the
// thread after the chunk it is pulling, and `source` may be read on from there (the bytes of
// batches not yet read are passed over). An allocation failure on the thread is thrown again
// by `next`, as if it had happened there.
class ReadAhead final : public ChunkStream {
 public:
  explicit ReadAhead(ChunkStream& source);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() override;

  std::expected<Chunk, IoError> next() override;

 private:
  // Bytes of one or more chunks, and what ended the stream when it ended after them.
  struct Batch {
    std::vector<std::byte> bytes;
    std::optional<std::expected<Chunk, IoError>> last;  // End or the error
    bool out_of_memory = false;
  };
  void pull();
  bool fill(Batch& batch);

  ChunkStream& source_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Batch batches_[2];
  std::size_t ready_ = 0;  // batches filled and not yet given back by the reader
  std::size_t reading_ = 0, filling_ = 0;
  bool holding_ = false;                               // the reader holds batches_[reading_]
  bool stopping_ = false;                              // the reader is gone
  std::optional<std::expected<Chunk, IoError>> last_;  // what the reader gets once past the bytes
  std::thread puller_;
};

}  // namespace workbook_reader::package
