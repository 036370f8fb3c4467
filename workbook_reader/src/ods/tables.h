// The cells of an OpenDocument spreadsheet's tables as the open keeps them: only the cells
// that hold a value or a formula, and a cell the file repeats (number-columns-repeated, in a row
// with number-rows-repeated) once, with its counts. Real files repeat empty cells to the last
// column of every row and empty rows to the last row, and a hostile one can repeat a cell
// 2^31-1 times with one attribute, so memory follows the cells the file writes, never the
// repeat counts; a table's dense block is built only when asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "memory/memory_block.h"
#include "memory/string_table.h"
#include "workbook_reader/datatype.h"

namespace workbook_reader::ods {

// `value` in every position of `rows` rows from `row` on and `columns` columns from `column`
// on (positions from 0; both counts at least 1). Positions are 32-bit, as a table's block can
// hold no other, so that a run of a value takes 32 bytes: a position past them is known from
// the list's extent (see RunList), which keeps a table holding one from ever being expanded.
template <class T>
struct CellRun {
  std::uint32_t row;
  std::uint32_t column;
  std::uint32_t rows;
  std::uint32_t columns;
  T value;
};

// The rectangle that a table's runs cover, positions from 0, as large as the file makes it.
struct RunExtent {
  std::uint64_t first_row = UINT64_MAX, last_row = 0;
  std::uint64_t first_column = UINT64_MAX, last_column = 0;
};

// Runs in the order added, kept in blocks that grow up to one huge page (2 MiB): a table of
// a million cells grows without ever moving the runs it holds, nor touching twice the memory it
// ends with, and its large blocks take huge pages (see `MemoryBlock`).
template <class T>
class RunList {
  static_assert(std::is_trivially_copyable_v<CellRun<T>>);

 public:
  // A run at (`row`, `column`), which the extent takes whole and the run keeps cut to 32 bits.
  void push_back(std::uint64_t row, std::uint64_t column, std::uint32_t rows, std::uint32_t columns,
                 const T& value) {
    extent_.first_row = std::min(extent_.first_row, row);
    extent_.last_row = std::max(extent_.last_row, row + (rows - 1));
    extent_.first_column = std::min(extent_.first_column, column);
    extent_.last_column = std::max(extent_.last_column, column + (columns - 1));
    if (blocks_.empty() || blocks_.back().used == capacity(blocks_.size() - 1)) add_block();
    Block& block = blocks_.back();
    std::construct_at(runs_of(block) + block.used,
                      CellRun<T>{static_cast<std::uint32_t>(row),
                                 static_cast<std::uint32_t>(column), rows, columns, value});
    ++block.used;
    ++size_;
  }
  const RunExtent& extent() const { return extent_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <class Visit>
  void for_each(Visit visit) const {
    for (const Block& block : blocks_)
      for (std::size_t i = 0; i < block.used; ++i) visit(runs_of(block)[i]);
  }

 private:
  struct Block {
    MemoryBlock memory;
    std::size_t used = 0;
  };
  // 1,024 runs in the first block, four times as many in each next one, up to one huge page:
  // a large table soon reaches the blocks that take huge pages, and each of those fills its
  // page, where a larger block would leave most of its last page unused yet cleared.
  static std::size_t block_bytes(std::size_t block) {
    return std::min((sizeof(CellRun<T>) * 1024) << std::min<std::size_t>(2 * block, 6),
                    kHugePageSize);
  }
  static std::size_t capacity(std::size_t block) { return block_bytes(block) / sizeof(CellRun<T>); }
  static CellRun<T>* runs_of(const Block& block) {
    return reinterpret_cast<CellRun<T>*>(block.memory.data());
  }
  void add_block() { blocks_.push_back(Block{MemoryBlock(block_bytes(blocks_.size()))}); }

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  RunExtent extent_;
};

// A text of a table's text store, by its index there.
struct TextIndex {
  std::size_t index;
};

// A value as a table keeps it: a number, a boolean, or a text of the table's text store (a
// string, a date or a time). The `DataType` is made only when the table's block is built, so
// a table of a million cells takes no allocation per cell.
using StoredValue = std::variant<double, bool, TextIndex>;
static_assert(sizeof(CellRun<StoredValue>) == 32);

// The runs of one table in document order: the values that are not Empty, and the formulas
// that are not the empty text. Runs never overlap.
struct TableCells {
  RunList<StoredValue> values;
  RunList<TextIndex> formulas;
  StringTable texts;

  DataType value(const StoredValue& stored) const {
    if (const auto* text = std::get_if<TextIndex>(&stored)) return DataType(texts[text->index]);
    if (const auto* number = std::get_if<double>(&stored)) return DataType(*number);
    return DataType(std::get<bool>(stored));
  }
};

// The smallest block holding every run, each position holding `make(run.value)` and T's
// default value elsewhere. It must fit the block that Range allows for the number of runs (a
// run counts as one cell, so that repeat counts never decide how much is allocated) and
// positions up to 2^32-1; else RangeTooLarge.
template <class T, class Stored, class Make>
std::expected<Range<T>, RangeTooLarge> build_range(const RunList<Stored>& runs, Make make) {
  if (runs.empty()) return Range<T>();
  const RunExtent& extent = runs.extent();
  const std::uint64_t rows = extent.last_row - extent.first_row + 1,
                      columns = extent.last_column - extent.first_column + 1;
  if (extent.last_row > UINT32_MAX || extent.last_column > UINT32_MAX ||
      rows > max_block_values<T>(runs.size()) / columns)
    return std::unexpected(RangeTooLarge{rows, columns, runs.size()});
  // Every position is below 2^32 (so the runs hold them whole), and the runs' copies fill at
  // most the block, which the check above bounds.
  std::vector<Cell<T>> cells;
  runs.for_each([&](const CellRun<Stored>& run) {
    const T value = make(run.value);
    for (std::uint64_t r = run.row; r < std::uint64_t{run.row} + run.rows; ++r)
      for (std::uint64_t c = run.column; c < std::uint64_t{run.column} + run.columns; ++c)
        cells.emplace_back(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)},
                           value);
  });
  return Range<T>::from_sparse(std::move(cells));
}

// The tables by name; a later table of a name replaces the earlier one.
class Tables {
 public:
  void insert(std::string name, TableCells cells) {
    tables_.insert_or_assign(std::move(name), std::move(cells));
  }
  const TableCells* find(std::string_view name) const {
    const auto found = tables_.find(name);
    return found == tables_.end() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, TableCells, std::less<>> tables_;
};

}  // namespace workbook_reader::ods
