// The cells of a legacy workbook's sheets ([MS-XLS] cell records): each sheet read from its
// BoundSheet8 position up to its EOF record, its values and formula texts kept as placed cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workbook_reader/datatype.h"
#include "workbook_reader/xls.h"
#include "xls/formula.h"

namespace workbook_reader::biff {

// A sheet's declared extent, inclusive.
struct Dimensions {
  std::uint32_t first_row, last_row;
  std::uint16_t first_column, last_column;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// The cell record parsers. Each fails with `Len` when the record is shorter than its fields.
std::expected<Dimensions, XlsError> parse_dimensions(std::span<const std::byte> data);
std::expected<Cell<DataType>, XlsError> parse_number(std::span<const std::byte> data);
// Also fails with `Unrecognized` ("error", "fError") for an unknown error code or flag.
std::expected<Cell<DataType>, XlsError> parse_bool_err(std::span<const std::byte> data);
std::expected<Cell<DataType>, XlsError> parse_rk(std::span<const std::byte> data);
// Appends one cell per entry; fails with `Len` ("rk") when the record's length does not match
// its column span.
std::expected<void, XlsError> parse_mul_rk(std::span<const std::byte> data,
                                           std::vector<Cell<DataType>>& cells);
// Nothing when the index lies beyond the shared strings.
std::expected<std::optional<Cell<DataType>>, XlsError> parse_label_sst(
    std::span<const std::byte> data, std::span<const std::string> strings);
// The value of an RkNumber: an integer or a float, possibly stored times 100.
DataType rk_value(std::uint32_t rk);

// How many bytes of formula text the sheets of a workbook stream of `stream_size` bytes may
// render together: past it, each formula's text records the failure instead. Real workbooks
// render a few times their formulas' bytes; a hostile one could ask a hundred times its size.
constexpr std::size_t formula_text_budget(std::size_t stream_size) {
  return (std::size_t{64} << 20) + 4 * stream_size;
}

// What reading sheets shares: the shared strings, the formula renderer and what is left of the
// formula text budget.
struct SheetContext {
  std::span<const std::string> strings;
  FormulaRenderer& formulas;
  std::size_t formula_budget;
};

// Reads the sheet whose BOF stands at `position` of `stream`, up to its EOF record or the end of
// the stream; `extent` is how many bytes it can span at most (to the next sheet or the end),
// which bounds what its Dimensions record may reserve. Fails with a record-stream error or a
// cell record parser's error; a formula that cannot be rendered does not fail it, its text
// records the failure.
std::expected<XlsSheetCells, XlsError> read_sheet(std::span<const std::byte> stream,
                                                  std::size_t position, std::size_t extent,
                                                  SheetContext& context);

}  // namespace workbook_reader::biff
