// A table of many strings, stored compactly: the shared strings of the workbook readers, the
// texts of a spreadsheet's cells.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "memory/memory_block.h"

namespace workbook_reader {

// The strings' UTF-8 bytes lie back to back in a few large blocks, with one 8-byte entry per
// string. A large table then costs little more than its text, where a std::string per item
// would add 32 bytes each and a heap block for most; and since no block is ever regrown,
// filling the table copies nothing.
class StringTable {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t index) const;

  // Appends a string. Inline: a large table takes millions of items, nearly all into the blocks
  // in use.
  void push(std::string_view text) {
    if (text.size() > free_text_.size() || free_entries_.empty()) return push_into_new_block(text);
    std::copy(text.begin(), text.end(), reinterpret_cast<char*>(free_text_.data()));
    free_text_ = free_text_.subspan(text.size());
    free_entries_.front() = entry_base_ - free_text_.size();
    free_entries_ = free_entries_.subspan(1);
    ++count_;
  }

 private:
  void push_into_new_block(std::string_view text);
  struct Slot {
    std::size_t block, offset;
  };
  static Slot slot_of(std::size_t index);
  std::uint64_t* entry(std::size_t index) const;

  std::vector<MemoryBlock> text_;  // filled in turn, each as far as whole items go
  // Entry of item i: the index of its text block (top 24 bits) and where its text ends in it
  // (low 40 bits); it begins where the item before it ends, or at the block's start when that
  // item is in another block. Entry blocks double in size (see slot_of).
  std::vector<MemoryBlock> entries_;
  std::size_t count_ = 0;
  // The unused parts of the last text and entry blocks, and the entry of an item ending at the
  // end of the last text block (an item's entry is that less the text block's free bytes).
  std::span<std::byte> free_text_;
  std::span<std::uint64_t> free_entries_;
  std::uint64_t entry_base_ = 0;
};

}  // namespace workbook_reader
