#include "xls/cells.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "memory/memory_block.h"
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
void on_formula(std::span<const std::byte> data, SheetContext& context, SheetCells& sheet) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  if (cursor.failed()) return;
  auto text =
      data.size() >= kFormulaTokensAt
          ? context.formulas->parse_formula(data.subspan(kFormulaTokensAt),
                                            std::min(kMaxFormulaText, context.formula_budget))
          : std::unexpected(too_short("formula", kFormulaTokensAt, data.size()));
  if (text) {
    context.formula_budget -= std::min(context.formula_budget, text->size());
    sheet.formulas.emplace_back(pos, std::move(*text));
  } else {
    sheet.formulas.emplace_back(pos, failed_formula_text(pos, text.error()));
  }
}

// Room for the cells the Dimensions record declares, but never more than the sheet's bytes can
// hold: the record's claim is not trusted with an allocation.
void reserve(const Dimensions& dimensions, std::size_t extent, SheetCells& sheet) {
  if (dimensions.last_row < dimensions.first_row ||
      dimensions.last_column < dimensions.first_column)
    return;
  const std::uint64_t rows = std::uint64_t{dimensions.last_row} - dimensions.first_row + 1;
  const std::uint64_t columns = std::uint64_t{dimensions.last_column} - dimensions.first_column + 1;
  const std::uint64_t most = extent / kSmallestCellBytes;
  sheet.values.reserve(static_cast<std::size_t>(std::min(rows * columns, most)));
  advise_huge_pages(sheet.values.data(), sheet.values.capacity() * sizeof(XlsCell));
}

// Every cell record is parsed, so that a damaged one fails the sheet whatever the pass keeps.
Status on_cell_record(const Record& record, std::size_t extent, SheetContext& context, Keep keep,
                      SheetCells& sheet) {
  const bool values = keep == Keep::Values;
  const bool formulas = keep == Keep::FormulaTexts && context.formulas != nullptr;
  auto push = [&](std::expected<XlsCell, XlsError> cell) -> Status {
    if (!cell) return std::unexpected(std::move(cell.error()));
    if (values) sheet.values.push_back(*cell);
    return {};
  };
  switch (record.type) {
    case kDimensions: {
      auto dimensions = parse_dimensions(record.data);
      if (!dimensions) return std::unexpected(std::move(dimensions.error()));
      if (values) reserve(*dimensions, extent, sheet);
      return {};
    }
    case kNumber: return push(parse_number(record.data));
    case kBoolErr: return push(parse_bool_err(record.data));
    case kRk: return push(parse_rk(record.data));
    case kMulRk: return parse_mul_rk(record.data, values ? &sheet.values : nullptr);
    case kLabelSst: {
      auto cell = parse_label_sst(record.data, context.strings.size());
      if (!cell) return std::unexpected(std::move(cell.error()));
      if (*cell && values) sheet.values.push_back(**cell);
      return {};
    }
    case kFormula:
      if (formulas) on_formula(record.data, context, sheet);
      return {};
    default: return {};  // the sheet's BOF and every record that holds no cell
  }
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

std::expected<XlsCell, XlsError> parse_number(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const double value = cursor.f64le();
  if (cursor.failed()) return std::unexpected(too_short("number", 14, data.size()));
  return XlsCell::number(pos, value);
}

std::expected<XlsCell, XlsError> parse_bool_err(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint8_t value = cursor.u8(), is_error = cursor.u8();
  if (cursor.failed()) return std::unexpected(too_short("BoolErr", 8, data.size()));
  if (is_error == 0) return XlsCell::boolean(pos, value != 0);
  if (is_error != kBoolErrIsError)
    return std::unexpected(XlsError::Unrecognized{"fError", is_error});
  const auto error = cell_error(value);
  if (!error) return std::unexpected(XlsError::Unrecognized{"error", value});
  return XlsCell::error(pos, *error);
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

std::expected<XlsCell, XlsError> parse_rk(std::span<const std::byte> data) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint32_t rk = cursor.u32le();
  if (cursor.failed()) return std::unexpected(too_short("rk", 10, data.size()));
  return XlsCell::rk(pos, rk);
}

// Row, first column, one (format, RkNumber) entry per cell, then the last column in the final
// two bytes. The column count is taken modulo 2^16, as the record's fields are.
std::expected<void, XlsError> parse_mul_rk(std::span<const std::byte> data,
                                           std::vector<XlsCell>* cells) {
  if (data.size() < 6) return std::unexpected(too_short("rk", 6, data.size()));
  ByteCursor cursor(data);
  const auto [row, first_column] = read_position(cursor);
  ByteCursor last(data.subspan(data.size() - 2));
  const auto count = static_cast<std::uint16_t>(last.u16le() - first_column + 1);
  const std::size_t expected = 6 + 6 * std::size_t{count};
  if (data.size() != expected) return std::unexpected(too_short("rk", expected, data.size()));
  if (cells == nullptr) return {};
  for (std::uint32_t i = 0; i < count; ++i) {
    cursor.skip(2);  // format
    cells->push_back(XlsCell::rk(CellPos{row, first_column + i}, cursor.u32le()));
  }
  return {};
}

// An index beyond the shared strings leaves the cell out and the sheet is read on: the string
// is lost, and one lost string should not cost the workbook its other cells or its links.
std::expected<std::optional<XlsCell>, XlsError> parse_label_sst(std::span<const std::byte> data,
                                                                std::size_t strings) {
  ByteCursor cursor(data);
  const CellPos pos = read_position(cursor);
  cursor.skip(2);  // format
  const std::uint32_t index = cursor.u32le();
  if (cursor.failed()) return std::unexpected(too_short("label sst", 10, data.size()));
  if (index >= strings) return std::nullopt;
  return XlsCell::shared_string(pos, index);
}

// A position at or past the end of the stream reads as an empty sheet: the sheet's records are
// missing, which should not cost the workbook its other sheets or its links.
std::expected<SheetCells, XlsError> read_sheet(std::span<const std::byte> stream,
                                               std::size_t position, std::size_t extent,
                                               SheetContext& context, Keep keep) {
  SheetCells sheet;
  if (position >= stream.size()) return sheet;
  RecordIter records(stream.subspan(position));
  for (;;) {
    auto record = records.next();
    if (!record) return std::unexpected(std::move(record.error()));
    if (record->kind == Record::Kind::End || record->type == kEof) break;
    if (auto read = on_cell_record(*record, extent, context, keep, sheet); !read)
      return std::unexpected(std::move(read.error()));
  }
  return sheet;
}

XlsCell XlsCell::number(CellPos pos, double value) {
  return XlsCell(pos, Kind::Number, std::bit_cast<std::uint64_t>(value));
}
XlsCell XlsCell::rk(CellPos pos, std::uint32_t rk) { return XlsCell(pos, Kind::Rk, rk); }
XlsCell XlsCell::boolean(CellPos pos, bool value) { return XlsCell(pos, Kind::Bool, value); }
XlsCell XlsCell::error(CellPos pos, CellErrorType error) {
  return XlsCell(pos, Kind::Error, static_cast<std::uint64_t>(error));
}
XlsCell XlsCell::shared_string(CellPos pos, std::uint32_t index) {
  return XlsCell(pos, Kind::SharedString, index);
}

DataType XlsCell::value(std::span<const std::string> strings) const {
  switch (kind_) {
    case Kind::Number: return std::bit_cast<double>(payload_);
    case Kind::Rk: return biff::rk_value(static_cast<std::uint32_t>(payload_));
    case Kind::Bool: return payload_ != 0;
    case Kind::Error: return static_cast<CellErrorType>(payload_);
    case Kind::SharedString:
      if (payload_ < strings.size()) return DataType(strings[payload_]);
      return DataType();
  }
  return DataType();
}

}  // namespace workbook_reader::biff
