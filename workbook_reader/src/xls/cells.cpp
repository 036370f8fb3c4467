#include "xls/cells.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "workbook_reader/byte_cursor.h"
#include "xls/biff_format.h"
#include "xls/records.h"

namespace workbook_reader::biff {
namespace {

using Status = std::expected<void, XlsError>;

// The smallest room a cell takes in a sheet's records: one entry of a MulRk record.
constexpr std::size_t kSmallestCellBytes = 6;

XlsError too_short(std::string typ, std::size_t expected, std::size_t found) {
  return XlsError::Len{std::move(typ), expected, found};
}

// The position that every cell record starts with.
CellPos read_position(ByteCursor& cursor) {
  const std::uint16_t row = cursor.u16le(), column = cursor.u16le();
  return {row, column};
}

std::optional<CellErrorType> cell_error(std::uint8_t code) {
  switch (code) {
    case 0x00: return CellErrorType::Null;
    case 0x07: return CellErrorType::Div0;
    case 0x0F: return CellErrorType::Value;
    case 0x17: return CellErrorType::Ref;
    case 0x1D: return CellErrorType::Name;
    case 0x24: return CellErrorType::Num;
    case 0x2A: return CellErrorType::NA;
    case 0x2B: return CellErrorType::GettingData;
    default: return std::nullopt;
  }
}

// "Unrecognised formula for cell (row, column): " and the failure's debug form.
std::string failed_formula_text(CellPos pos, const XlsError& error) {
  return "Unrecognised formula for cell (" + std::to_string(pos.first) + ", " +
         std::to_string(pos.second) + "): " + error.debug();
}

// A Formula record: the cached value is not read, so the cell has a formula text only. A record
// too short for its parsed formula records the failure as its text, like any formula that
// cannot be rendered; one too short for its position is passed over.
void on_formula(std::span<const std::byte> data, SheetContext& context, XlsSheetCells& sheet) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  if (cursor.failed()) return;
  std::expected<std::string, XlsError> text =
      std::unexpected(too_short("formula", kFormulaTokensAt, data.size()));
  if (data.size() >= kFormulaTokensAt)
    text = context.formulas.parse_formula(data.subspan(kFormulaTokensAt),
                                          std::min(kMaxFormulaText, context.formula_budget));
  if (text) {
    context.formula_budget -= std::min(context.formula_budget, text->size());
    sheet.formulas.emplace_back(pos, std::move(*text));
  } else {
    sheet.formulas.emplace_back(pos, failed_formula_text(pos, text.error()));
  }
}

// Room for the cells the Dimensions record declares, but never more than the sheet's bytes can
// hold: the record's claim is not trusted with an allocation.
void reserve(const Dimensions& dimensions, std::size_t extent, XlsSheetCells& sheet) {
  if (dimensions.last_row < dimensions.first_row ||
      dimensions.last_column < dimensions.first_column)
    return;
  const std::uint64_t rows = std::uint64_t{dimensions.last_row} - dimensions.first_row + 1;
  const std::uint64_t columns = std::uint64_t{dimensions.last_column} - dimensions.first_column + 1;
  const std::uint64_t most = extent / kSmallestCellBytes;
  sheet.values.reserve(static_cast<std::size_t>(std::min(rows * columns, most)));
}

Status on_cell_record(const Record& record, std::size_t extent, SheetContext& context,
                      XlsSheetCells& sheet) {
  auto push = [&](std::expected<Cell<DataType>, XlsError> cell) -> Status {
    if (!cell) return std::unexpected(std::move(cell.error()));
    sheet.values.push_back(std::move(*cell));
    return {};
  };
  switch (record.type) {
    case kDimensions: {
      auto dimensions = parse_dimensions(record.data);
      if (!dimensions) return std::unexpected(std::move(dimensions.error()));
      reserve(*dimensions, extent, sheet);
      return {};
    }
    case kNumber: return push(parse_number(record.data));
    case kBoolErr: return push(parse_bool_err(record.data));
    case kRk: return push(parse_rk(record.data));
    case kMulRk: return parse_mul_rk(record.data, sheet.values);
    case kLabelSst: {
      auto cell = parse_label_sst(record.data, context.strings);
      if (!cell) return std::unexpected(std::move(cell.error()));
      if (*cell) sheet.values.push_back(std::move(**cell));
      return {};
    }
    case kFormula: on_formula(record.data, context, sheet); return {};
    default: return {};  // the sheet's BOF and every record that holds no cell
  }
}

// A list whose reservation went far beyond its cells gives the room back: many sheets that
// declare more than they hold must not keep it.
template <class T>
void trim(std::vector<T>& cells) {
  if (cells.capacity() / 2 > cells.size()) cells.shrink_to_fit();
}

}  // namespace

// The 14-byte form has 32-bit rows; the 10-byte form, which older writers use, 16-bit ones.
// Row and column "after the last" become inclusive bounds only when both are set: an empty
// sheet declares zeros.
std::expected<Dimensions, XlsError> parse_dimensions(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  std::uint32_t first_row = 0, row_after = 0;
  if (data.size() == 14) {
    first_row = cursor.u32le();
    row_after = cursor.u32le();
  } else if (data.size() == 10) {
    first_row = cursor.u16le();
    row_after = cursor.u16le();
  } else {
    return std::unexpected(too_short("dimensions", 14, data.size()));
  }
  const std::uint16_t first_column = cursor.u16le(), column_after = cursor.u16le();
  if (row_after != 0 && column_after != 0)
    return Dimensions{first_row, row_after - 1, first_column,
                      static_cast<std::uint16_t>(column_after - 1)};
  return Dimensions{first_row, first_row, first_column, first_column};
}

std::expected<Cell<DataType>, XlsError> parse_number(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const double value = cursor.f64le();
  if (cursor.failed()) return std::unexpected(too_short("number", 14, data.size()));
  return Cell<DataType>(pos, value);
}

std::expected<Cell<DataType>, XlsError> parse_bool_err(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint8_t value = cursor.u8(), is_error = cursor.u8();
  if (cursor.failed()) return std::unexpected(too_short("BoolErr", 8, data.size()));
  if (is_error == 0) return Cell<DataType>(pos, value != 0);
  if (is_error != kBoolErrIsError)
    return std::unexpected(XlsError::Unrecognized{"fError", is_error});
  const auto error = cell_error(value);
  if (!error) return std::unexpected(XlsError::Unrecognized{"error", value});
  return Cell<DataType>(pos, *error);
}

DataType rk_value(std::uint32_t rk) {
  const bool x100 = (rk & kRkX100) != 0;
  if ((rk & kRkInt) != 0) {
    const std::int32_t n = static_cast<std::int32_t>(rk) >> 2;  // arithmetic: the sign stays
    if (!x100) return DataType(n);
    if (n % 100 == 0) return DataType(n / 100);
    return DataType(static_cast<double>(n) / 100.0);
  }
  // The upper 30 bits are those of a double whose lower 34 bits are zero.
  const double x = std::bit_cast<double>(std::uint64_t{rk & ~std::uint32_t{3}} << 32);
  return DataType(x100 ? x / 100.0 : x);
}

std::expected<Cell<DataType>, XlsError> parse_rk(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint32_t rk = cursor.u32le();
  if (cursor.failed()) return std::unexpected(too_short("rk", 10, data.size()));
  return Cell<DataType>(pos, rk_value(rk));
}

// Row, first column, one (format, RkNumber) entry per cell, then the last column in the final
// two bytes. The column count is taken modulo 2^16, as the record's fields are.
std::expected<void, XlsError> parse_mul_rk(std::span<const std::byte> data,
                                           std::vector<Cell<DataType>>& cells) {
  if (data.size() < 6) return std::unexpected(too_short("rk", 6, data.size()));
  ByteCursor cursor(data);
  const auto [row, first_column] = read_position(cursor);
  ByteCursor last(data.subspan(data.size() - 2));
  const auto count = static_cast<std::uint16_t>(last.u16le() - first_column + 1);
  const std::size_t expected = 6 + 6 * std::size_t{count};
  if (data.size() != expected) return std::unexpected(too_short("rk", expected, data.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    cursor.skip(2);  // format
    cells.emplace_back(CellPos{row, first_column + i}, rk_value(cursor.u32le()));
  }
  return {};
}

// An index beyond the shared strings leaves the cell out and the sheet is read on: the string
// is lost, and one lost string should not cost the workbook its other cells or its links.
std::expected<std::optional<Cell<DataType>>, XlsError> parse_label_sst(
    std::span<const std::byte> data, std::span<const std::string> strings) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint32_t index = cursor.u32le();
  if (cursor.failed()) return std::unexpected(too_short("label sst", 10, data.size()));
  if (index >= strings.size()) return std::nullopt;
  return Cell<DataType>(pos, DataType(strings[index]));
}

// A position at or past the end of the stream reads as an empty sheet: the sheet's records are
// missing, which should not cost the workbook its other sheets or its links.
std::expected<XlsSheetCells, XlsError> read_sheet(std::span<const std::byte> stream,
                                                  std::size_t position, std::size_t extent,
                                                  SheetContext& context) {
  XlsSheetCells sheet;
  if (position >= stream.size()) return sheet;
  RecordIter records(stream.subspan(position));
  for (;;) {
    auto record = records.next();
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->kind == Record::Kind::End || record->type == kEof) break;
    if (auto read = on_cell_record(*record, extent, context, sheet); !read)
      return std::unexpected(std::move(read.error()));
  }
  trim(sheet.values);
  return sheet;
}

}  // namespace workbook_reader::biff
