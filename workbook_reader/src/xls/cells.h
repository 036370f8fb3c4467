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

// One cell value as a sheet's record stores it, in 16 bytes: a number, an RK number, a boolean,
// an error or an index into the shared strings. It becomes a `DataType` only when a block is
// built, so a shared string is not copied per cell.
class XlsCell {
 public:
  static XlsCell number(CellPos pos, double value);
  static XlsCell rk(CellPos pos, std::uint32_t rk);
  static XlsCell boolean(CellPos pos, bool value);
  static XlsCell error(CellPos pos, CellErrorType error);
  static XlsCell shared_string(CellPos pos, std::uint32_t index);

  CellPos pos() const { return {row_, column_}; }
  // The value, a shared string's text taken from `strings` (an index beyond them reads as
  // Empty; the reader keeps only indexes it checked).
  DataType value(std::span<const std::string> strings) const;

 private:
  enum class Kind : std::uint8_t { Number, Rk, Bool, Error, SharedString };
  XlsCell(CellPos pos, Kind kind, std::uint64_t payload)
      : row_(pos.first),
        column_(static_cast<std::uint16_t>(pos.second)),
        kind_(kind),
        payload_(payload) {}

  std::uint32_t row_;
  std::uint16_t column_;  // cell records have 16-bit columns
  Kind kind_;
  std::uint64_t payload_;  // the double's bits, the RK number, the bool, the error, the index
};
static_assert(sizeof(XlsCell) == 16);

// A sheet's declared extent, inclusive.
struct Dimensions {
  std::uint32_t first_row, last_row;
  std::uint16_t first_column, last_column;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// The cell record parsers. Each fails with `Len` when the record is shorter than its fields.
std::expected<Dimensions, XlsError> parse_dimensions(std::span<const std::byte> data);
std::expected<XlsCell, XlsError> parse_number(std::span<const std::byte> data);
// Also fails with `Unrecognized` ("error", "fError") for an unknown error code or flag.
std::expected<XlsCell, XlsError> parse_bool_err(std::span<const std::byte> data);
std::expected<XlsCell, XlsError> parse_rk(std::span<const std::byte> data);
// Appends one cell per entry to `cells`, unless it is null (the record is then only checked);
// fails with `Len` ("rk") when the record's length does not match its column span.
std::expected<void, XlsError> parse_mul_rk(std::span<const std::byte> data,
                                           std::vector<XlsCell>* cells);
// Nothing when the index lies beyond the `strings` shared strings.
std::expected<std::optional<XlsCell>, XlsError> parse_label_sst(std::span<const std::byte> data,
                                                                std::size_t strings);
// The value of an RkNumber: an integer or a float, possibly stored times 100.
DataType rk_value(std::uint32_t rk);

// How many bytes of formula text one sheet of a workbook stream of `stream_size` bytes may render
// when its formula block is built: past it, each formula's text records the failure instead. Real
// workbooks render a few times their formulas' bytes; a hostile one could ask a hundred times its
// size.
constexpr std::size_t formula_text_budget(std::size_t stream_size) {
  return (std::size_t{64} << 20) + 4 * stream_size;
}

// What a pass over a sheet's records keeps. The open keeps nothing: it checks every cell record,
// so that a damaged sheet is known at once. The values and the formula texts are taken when the
// sheet's blocks are asked for, each by a pass over the same records.
enum class Keep : std::uint8_t { Nothing, Values, FormulaTexts };

// What reading sheets shares: the shared strings, the formula renderer (needed only to keep
// formula texts) and what is left of the formula text budget.
struct SheetContext {
  std::span<const std::string> strings;
  FormulaRenderer* formulas;
  std::size_t formula_budget;
};

// A sheet's cells as one pass kept them.
struct SheetCells {
  std::vector<XlsCell> values;
  std::vector<Cell<std::string>> formulas;  // formula texts; a formula cell holds no value
};

// Reads the sheet whose BOF stands at `position` of `stream`, up to its EOF record or the end of
// the stream, keeping what `keep` says; `extent` is how many bytes it can span at most (to the
// next sheet or the end), which bounds what its Dimensions record may reserve. Fails with a
// record-stream error or a cell record parser's error; a formula that cannot be rendered does
// not fail it, its text records the failure.
std::expected<SheetCells, XlsError> read_sheet(std::span<const std::byte> stream,
                                               std::size_t position, std::size_t extent,
                                               SheetContext& context, Keep keep);

}  // namespace workbook_reader::biff
