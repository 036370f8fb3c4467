// Memory for large tables that grow by appending: blocks of a fixed size that are never moved,
// so a table of hundreds of megabytes grows without copying; and huge-page advice for large
// buffers allocated elsewhere.
#pragma once

#include <cstddef>
#include <memory>

namespace workbook_reader {

// The size of a huge page, where the system has them (2 MiB on x86-64).
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

class MemoryBlock {
 public:
  // Uninitialised memory of `capacity` bytes (at least one). A block of 2 MiB or more is
  // aligned to 2 MiB and, on Linux, advised for transparent huge pages: first touching a table
  // of that size then costs a page fault per 2 MiB instead of one per 4 KiB, which on a
  // virtual machine can outweigh the work that fills the table. A smaller block's pages are made
  // present at once (see `prefault`).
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

// Advises the whole 2 MiB pages inside the `size` bytes at `data` for transparent huge pages,
// on Linux (elsewhere nothing): for a large buffer about to be filled, such as a vector just
// reserved, as `MemoryBlock` does for its own blocks. Regions smaller than 4 MiB are left alone,
// holding too few whole huge pages to matter.
void advise_huge_pages(const void* data, std::size_t size);

// Makes the pages of the `size` bytes at `data` present and writable in one system call, on
// Linux (elsewhere nothing): for memory about to be filled whole, such as a file's bytes about
// to be read into it. On a virtual machine one fault per page can cost more than the read.
void prefault(void* data, std::size_t size);

}  // namespace workbook_reader
