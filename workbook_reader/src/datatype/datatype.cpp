#include "workbook_reader/datatype.h"

#include <charconv>
#include <cmath>

namespace workbook_reader {

std::string_view error_text(CellErrorType error) {
  switch (error) {
    case CellErrorType::Div0: return "#DIV/0!";
    case CellErrorType::NA: return "#N/A";
    case CellErrorType::Name: return "#NAME?";
    case CellErrorType::Null: return "#NULL!";
    case CellErrorType::Num: return "#NUM!";
    case CellErrorType::Ref: return "#REF!";
    case CellErrorType::Value: return "#VALUE!";
    case CellErrorType::GettingData: return "#DATA!";
  }
  return "#N/A";  // not reached: every enumerator is handled above
}

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision is the shortest text that reads back to the value;
  // the widest (5e-324) needs 2 + 323 + 1 characters and the sign.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string DataType::display() const {
  struct Visitor {
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return format_float(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(DateTime v) const { return format_float(v.serial); }
    std::string operator()(CellErrorType v) const { return std::string(error_text(v)); }
    std::string operator()(Empty) const { return {}; }
  };
  return std::visit(Visitor{}, value_);
}

void push_column(std::uint32_t column, std::string& out) {
  // Bijective base 26: the letters come out least significant first.
  char letters[8];
  std::size_t count = 0;
  std::int64_t rest = column;
  while (rest >= 0) {
    letters[count++] = static_cast<char>('A' + rest % 26);
    rest = rest / 26 - 1;
  }
  while (count > 0) out += letters[--count];
}

std::string RangeTooLarge::display() const {
  return "A range of " + std::to_string(rows) + " rows by " + std::to_string(columns) +
         " columns is too large for its " + std::to_string(cells) + " cells";
}

}  // namespace workbook_reader
