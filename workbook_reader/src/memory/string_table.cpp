// The string table's storage.
#include "memory/string_table.h"

#include <bit>

namespace workbook_reader {
namespace {

// Blocks start small, as most workbooks have a few kilobytes of strings, and double.
constexpr std::size_t kFirstTextBlock = std::size_t{4} << 10;
constexpr std::size_t kLargestTextBlock = std::size_t{8} << 20;
constexpr unsigned kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr unsigned kFirstEntryBlockBits = 9;  // entry block 0 holds 512 entries

// Entries in entry block `block`: 2^9 in blocks 0 and 1, then twice as many in each next one.
std::size_t entries_in(std::size_t block) {
  return std::size_t{1} << (block == 0 ? kFirstEntryBlockBits : kFirstEntryBlockBits - 1 + block);
}

}  // namespace

// Block k >= 1 starts at entry 2^(8 + k), so an entry's block follows from its highest bit.
StringTable::Slot StringTable::slot_of(std::size_t index) {
  if (index < entries_in(0)) return {0, index};
  const std::size_t block = std::bit_width(index) - kFirstEntryBlockBits;
  return {block, index - entries_in(block)};
}

std::uint64_t* StringTable::entry(std::size_t index) const {
  const Slot slot = slot_of(index);
  return reinterpret_cast<std::uint64_t*>(entries_[slot.block].data()) + slot.offset;
}

std::string_view StringTable::operator[](std::size_t index) const {
  const std::uint64_t at = *entry(index);
  const std::size_t block = at >> kOffsetBits, end = at & kOffsetMask;
  std::size_t begin = 0;
  if (index > 0)
    if (const std::uint64_t before = *entry(index - 1); before >> kOffsetBits == block)
      begin = before & kOffsetMask;
  return std::string_view(reinterpret_cast<const char*>(text_[block].data()) + begin, end - begin);
}

void StringTable::push_into_new_block(std::string_view text) {
  if (text.size() > free_text_.size() || text_.empty()) {
    // A new block, twice the last one up to 8 MiB, or the item's own size when it is larger:
    // the rest of a block that the item does not fit in is left unused.
    const std::size_t grown =
        text_.empty() ? kFirstTextBlock : std::min(text_.back().capacity() * 2, kLargestTextBlock);
    const MemoryBlock& block = text_.emplace_back(std::max(grown, text.size()));
    free_text_ = std::span(block.data(), block.capacity());
    entry_base_ = std::uint64_t{text_.size() - 1} << kOffsetBits | block.capacity();
  }
  if (free_entries_.empty()) {
    const std::size_t count = entries_in(entries_.size());
    const MemoryBlock& block = entries_.emplace_back(count * sizeof(std::uint64_t));
    free_entries_ = std::span(reinterpret_cast<std::uint64_t*>(block.data()), count);
  }
  push(text);
}

}  // namespace workbook_reader
