// Memory for large tables that grow by appending: blocks of a fixed size that are never moved,
// so a table of hundreds of megabytes grows without copying.
#pragma once

#include <cstddef>
#include <memory>

namespace workbook_reader {

class MemoryBlock {
 public:
  // Uninitialised memory of `capacity` bytes (at least one). A block of 2 MiB or more is
  // aligned to 2 MiB and, on Linux, advised for transparent huge pages: first touching a table
  // of that size then costs a page fault per 2 MiB instead of one per 4 KiB, which on a
  // virtual machine can outweigh the work that fills the table.
  explicit MemoryBlock(std::size_t capacity);

  std::byte* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

 private:
  struct Release {
    bool aligned = false;
    void operator()(std::byte* data) const noexcept;
  };
  std::unique_ptr<std::byte, Release> data_;
  std::size_t capacity_;
};

}  // namespace workbook_reader
