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
#include <string>
#include <string_view>
#include <vector>

#include "workbook_reader/datatype.h"

namespace workbook_reader::ods {

// `value` in every position of `rows` rows from `row` on and `columns` columns from `column`
// on (positions from 0; both counts at least 1).
template <class T>
struct CellRun {
  std::uint64_t row;
  std::uint64_t column;
  std::uint32_t rows;
  std::uint32_t columns;
  T value;
};

// Runs in the order added, kept in blocks of a fixed count: a table of a million cells grows
// without ever moving the runs it holds, nor touching twice the memory it ends with.
template <class T>
class RunList {
 public:
  void push_back(CellRun<T> run) {
    if (blocks_.empty() || blocks_.back().size() == kBlockRuns) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockRuns);
    }
    blocks_.back().push_back(std::move(run));
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  template <class Visit>
  void for_each(Visit visit) const {
    for (const auto& block : blocks_)
      for (const auto& run : block) visit(run);
  }

 private:
  // 64 KiB of runs of values: blocks stay below the allocator's threshold for mapping memory
  // of their own, which costs a system call to take and another to give back.
  static constexpr std::size_t kBlockRuns = 1024;
  std::vector<std::vector<CellRun<T>>> blocks_;
  std::size_t size_ = 0;
};

// The runs of one table in document order: the values that are not Empty, and the formulas
// that are not the empty text. Runs never overlap.
struct TableCells {
  RunList<DataType> values;
  RunList<std::string> formulas;
};

// The smallest block holding every run, T's default value elsewhere. It must fit the block
// that Range allows for the number of runs (a run counts as one cell, so that repeat counts
// never decide how much is allocated) and positions up to 2^32-1; else RangeTooLarge.
template <class T>
std::expected<Range<T>, RangeTooLarge> build_range(const RunList<T>& runs) {
  if (runs.empty()) return Range<T>();
  std::uint64_t first_row = UINT64_MAX, last_row = 0, first_column = UINT64_MAX, last_column = 0;
  runs.for_each([&](const CellRun<T>& run) {
    first_row = std::min(first_row, run.row);
    last_row = std::max(last_row, run.row + (run.rows - 1));
    first_column = std::min(first_column, run.column);
    last_column = std::max(last_column, run.column + (run.columns - 1));
  });
  const std::uint64_t rows = last_row - first_row + 1, columns = last_column - first_column + 1;
  if (last_row > UINT32_MAX || last_column > UINT32_MAX ||
      rows > max_block_values<T>(runs.size()) / columns)
    return std::unexpected(RangeTooLarge{rows, columns, runs.size()});
  // The runs' copies fill at most the block, which the check above bounds.
  std::vector<Cell<T>> cells;
  runs.for_each([&](const CellRun<T>& run) {
    for (std::uint64_t r = run.row; r < run.row + run.rows; ++r)
      for (std::uint64_t c = run.column; c < run.column + run.columns; ++c)
        cells.emplace_back(CellPos{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)},
                           run.value);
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
