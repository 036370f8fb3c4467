#include "memory/memory_block.h"

#include <algorithm>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace workbook_reader {
namespace {

constexpr std::align_val_t kHugePageAlignment{kHugePageSize};

std::size_t round_up(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

std::byte* allocate(std::size_t capacity, bool aligned) {
  if (!aligned) return static_cast<std::byte*>(::operator new(capacity));
  const std::size_t size = round_up(capacity, kHugePageSize);
  auto* data = static_cast<std::byte*>(::operator new(size, kHugePageAlignment));
#ifdef __linux__
  ::madvise(data, size, MADV_HUGEPAGE);  // advice only: without huge pages nothing changes
#endif
  return data;
}

}  // namespace

MemoryBlock::MemoryBlock(std::size_t capacity)
    : data_(nullptr, Release{capacity >= kHugePageSize}),
      capacity_(std::max<std::size_t>(capacity, 1)) {
  data_.reset(allocate(capacity_, data_.get_deleter().aligned));
  // A smaller block, which a table fills before it takes the next, has its pages made present
  // at once; a larger one takes huge pages as it fills, and may stay mostly empty.
  if (!data_.get_deleter().aligned) prefault(data_.get(), capacity_);
}

void MemoryBlock::Release::operator()(std::byte* data) const noexcept {
  if (aligned)
    ::operator delete(data, kHugePageAlignment);
  else
    ::operator delete(data);
}

#ifdef __linux__
namespace {

// Gives `advice` for the whole pages of `page` bytes inside the `size` bytes at `data`.
void advise_whole_pages(const void* data, std::size_t size, std::size_t page, int advice) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = round_up(start, page);
  const std::uintptr_t end = (start + size) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, advice);  // may fail
}

}  // namespace
#endif

void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  if (size >= 2 * kHugePageSize) advise_whole_pages(data, size, kHugePageSize, MADV_HUGEPAGE);
#endif
}

void prefault([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  advise_whole_pages(data, size, 4096, MADV_POPULATE_WRITE);
#endif
}

}  // namespace workbook_reader
