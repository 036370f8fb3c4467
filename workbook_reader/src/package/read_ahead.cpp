#include "package/read_ahead.h"

#include <new>
#include <utility>

namespace workbook_reader::package {
namespace {

// Chunks are gathered into batches of about this size, so that the two threads meet once a
// megabyte rather than once a chunk.
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

}  // namespace

ReadAhead::ReadAhead(ChunkStream& source) : source_(source), puller_([this] { pull(); }) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  puller_.join();
}

// Fills `batch` from the source; true when the source has ended (End, an error or an
// allocation failure).
bool ReadAhead::fill(Batch& batch) {
  batch.bytes.clear();
  batch.last.reset();
  try {
    while (batch.bytes.size() < kBatchBytes) {
      auto chunk = source_.next();
      if (!chunk || chunk->kind == Chunk::Kind::End) {
        batch.last = std::move(chunk);
        return true;
      }
      batch.bytes.insert(batch.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
    }
  } catch (const std::bad_alloc&) {
    batch.out_of_memory = true;
    return true;
  }
  return false;
}

// The thread: fills the free batch, hands it over, until the source ends or the reader goes.
void ReadAhead::pull() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || ready_ < 2; });
      if (stopping_) return;
    }
    const bool ended = fill(batches_[filling_]);
    {
      std::lock_guard lock(mutex_);
      ++ready_;
      filling_ ^= 1;
    }
    changed_.notify_all();
    if (ended) return;
  }
}

std::expected<Chunk, IoError> ReadAhead::next() {
  std::unique_lock lock(mutex_);
  if (holding_) {
    holding_ = false;
    --ready_;
    reading_ ^= 1;
    changed_.notify_all();
  }
  if (last_) return *last_;
  changed_.wait(lock, [this] { return ready_ > 0; });
  Batch& batch = batches_[reading_];
  holding_ = true;
  lock.unlock();
  if (batch.out_of_memory) throw std::bad_alloc();
  if (batch.last) last_ = std::move(batch.last);
  if (batch.bytes.empty()) return *last_;  // a batch is empty only when the source ended
  return Chunk{Chunk::Kind::Data, batch.bytes};
}

}  // namespace workbook_reader::package
