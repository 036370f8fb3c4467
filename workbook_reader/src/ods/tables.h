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
// the table's extent (see RunSpan), which keeps a table holding one from ever being expanded.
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

// One table's runs in a list that every table's runs go to: the `count` runs from `first` on,
// and the rectangle they cover, whose positions are whole where the runs keep them cut.
struct RunSpan {
  std::size_t first = 0;
  std::size_t count = 0;
  RunExtent extent;
};

// Runs in the order added, kept in blocks that grow up to one huge page (2 MiB): a table of
// a million cells grows without ever moving the runs it holds, nor touching twice the memory it
// ends with, and its large blocks take huge pages (see `MemoryBlock`). The tables of a document
// share one list, each holding a span of it, as they are read one after the other: a document
// of many small tables takes no blocks per table, and only the list's last block is partly used.
template <class T>
class RunList {
  static_assert(std::is_trivially_copyable_v<CellRun<T>>);

 public:
  // An empty span at the list's end, for a table about to be read.
  RunSpan next_span() const { return RunSpan{.first = size_, .count = 0, .extent = {}}; }

  // Appends a run at (`row`, `column`) to the span that ends the list, `span`, whose extent
  // takes the position whole where the run keeps it cut to 32 bits.
  void push_back(RunSpan& span, std::uint64_t row, std::uint64_t column, std::uint32_t rows,
                 std::uint32_t columns, const T& value) {
    RunExtent& extent = span.extent;
    extent.first_row = std::min(extent.first_row, row);
    extent.last_row = std::max(extent.last_row, row + (rows - 1));
    extent.first_column = std::min(extent.first_column, column);
    extent.last_column = std::max(extent.last_column, column + (columns - 1));
    if (blocks_.empty() || blocks_.back().used == capacity(blocks_.size() - 1)) add_block();
    Block& block = blocks_.back();
    std::construct_at(runs_of(block) + block.used,
                      CellRun<T>{static_cast<std::uint32_t>(row),
                                 static_cast<std::uint32_t>(column), rows, columns, value});
    ++block.used;
    ++size_;
    ++span.count;
  }
  std::size_t size() const { return size_; }

  // Visits the runs of `span` in order.
  template <class Visit>
  void for_each(const RunSpan& span, Visit visit) const {
    const std::size_t end = span.first + span.count;
    std::size_t block_first = 0;  // the index of the block's first run
    for (const Block& block : blocks_) {
      if (block_first >= end) return;
      const std::size_t from = std::max(span.first, block_first),
                        to = std::min(end, block_first + block.used);
      for (std::size_t i = from; i < to; ++i) visit(runs_of(block)[i - block_first]);
      block_first += block.used;
    }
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
};

// A text of the document's text store, by its index there.
struct TextIndex {
  std::size_t index;
};

// A value as a table keeps it: a number, a boolean, or a text of the text store (a string, a
// date or a time). The `DataType` is made only when the table's block is built, so a table of
// a million cells takes no allocation per cell.
using StoredValue = std::variant<double, bool, TextIndex>;
static_assert(sizeof(CellRun<StoredValue>) == 32);

// What every table's cells are kept in: the runs of the values that are not Empty and of the
// formulas that are not the empty text, each table's in document order, and their texts.
struct CellStore {
  RunList<StoredValue> values;
  RunList<TextIndex> formulas;
  StringTable texts;

  DataType value(const StoredValue& stored) const {
    if (const auto* text = std::get_if<TextIndex>(&stored)) return DataType(texts[text->index]);
    if (const auto* number = std::get_if<double>(&stored)) return DataType(*number);
    return DataType(std::get<bool>(stored));
  }
};

// One table's runs in the store; runs never overlap.
struct TableCells {
  RunSpan values;
  RunSpan formulas;
};

// The smallest block holding every run of `span`, each position holding `make(run.value)` and
// T's default value elsewhere. It must fit the block that Range allows for the number of runs
// (a run counts as one cell, so that repeat counts never decide how much is allocated) and
// positions up to 2^32-1; else RangeTooLarge.
template <class T, class Stored, class Make>
std::expected<Range<T>, RangeTooLarge> build_range(const RunList<Stored>& runs, const RunSpan& span,
                                                   Make make) {
  if (span.count == 0) return Range<T>();
  const RunExtent& extent = span.extent;
  const std::uint64_t rows = extent.last_row - extent.first_row + 1,
                      columns = extent.last_column - extent.first_column + 1;
  if (extent.last_row > UINT32_MAX || extent.last_column > UINT32_MAX ||
      rows > max_block_values<T>(span.count) / columns)
    return std::unexpected(RangeTooLarge{rows, columns, span.count});
  // Every position is below 2^32 (so the runs hold them whole), and the runs' copies fill at
  // most the block, which the check above bounds.
  std::vector<Cell<T>> cells;
  runs.for_each(span, [&](const CellRun<Stored>& run) {
    const T value = make(run.value);
    for (std::uint64_t r = run.row; r < std::uint64_t{run.row} + run.rows; ++r)
      for (std::uint64_t c = run.column; c < std::uint64_t{run.column} + run.columns; ++c)
        cells.emplace_back(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)},
                           value);
  });
  return Range<T>::from_sparse(std::move(cells));
}

// The tables by name, and the store of their cells; a later table of a name replaces the
// earlier one (whose runs stay in the store unused: a file can waste no more than it holds).
class Tables {
 public:
  CellStore& store() { return store_; }
  const CellStore& store() const { return store_; }
  void insert(std::string name, TableCells cells) {
    tables_.insert_or_assign(std::move(name), cells);
  }
  const TableCells* find(std::string_view name) const {
    const auto found = tables_.find(name);
    return found == tables_.end() ? nullptr : &found->second;
  }

 private:
  CellStore store_;
  std::map<std::string, TableCells, std::less<>> tables_;
};

}  // namespace workbook_reader::ods
