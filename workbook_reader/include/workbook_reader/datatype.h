// The cell model shared by the format readers: a cell value (`DataType`), a spreadsheet error
// value (`CellErrorType`), a value placed at a position (`Cell`), a dense rectangular block of
// values built from placed values (`Range`), and the column-letter writer (`push_column`).
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace workbook_reader {

// A spreadsheet error value; the numbers are the stored byte values.
enum class CellErrorType : std::uint8_t {
  Div0 = 0,
  NA = 1,
  Name = 2,
  Null = 3,
  Num = 4,
  Ref = 5,
  Value = 6,
  GettingData = 7,
};

// The error's text: "#DIV/0!", "#N/A", ..., "#DATA!".
std::string_view error_text(CellErrorType error);

// A cell value. The variant's index is the value's tag: Int, Float, String, Bool, DateTime,
// Error, Empty. The default value is Empty.
class DataType {
 public:
  struct DateTime {
    double serial;  // days since the spreadsheet epoch, the fraction being the time of day
    friend bool operator==(const DateTime&, const DateTime&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  using Value =
      std::variant<std::int64_t, double, std::string, bool, DateTime, CellErrorType, Empty>;

  DataType() : value_(Empty{}) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) DataType(I value) : value_(static_cast<std::int64_t>(value)) {}
  DataType(double value) : value_(value) {}
  DataType(std::string value) : value_(std::move(value)) {}
  DataType(std::string_view value) : value_(std::string(value)) {}
  DataType(const char* value) : value_(std::string(value)) {}
  DataType(bool value) : value_(value) {}
  DataType(CellErrorType value) : value_(value) {}
  static DataType date_time(double serial) { return DataType(Value(DateTime{serial})); }

  const Value& value() const { return value_; }

  bool is_empty() const { return std::holds_alternative<Empty>(value_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(value_); }
  bool is_float() const { return std::holds_alternative<double>(value_); }
  bool is_bool() const { return std::holds_alternative<bool>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }

  // Each accessor yields the payload only for its own variant.
  std::optional<std::int64_t> get_int() const { return get<std::int64_t>(); }
  std::optional<double> get_float() const { return get<double>(); }
  std::optional<bool> get_bool() const { return get<bool>(); }
  std::optional<std::string_view> get_string() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return std::string_view(*s);
    return std::nullopt;
  }

  // The display form: integers in decimal, floats and date-times as the shortest text that
  // reads back to the same value and never in exponent form, "true"/"false", the error's text,
  // nothing for Empty.
  std::string display() const;

  // Same variant and equal payload; floats compare as IEEE values, so NaN equals nothing.
  friend bool operator==(const DataType& a, const DataType& b) { return a.value_ == b.value_; }
  friend bool operator==(const DataType& a, std::string_view b) { return a.get_string() == b; }
  friend bool operator==(const DataType& a, const char* b) { return a == std::string_view(b); }
  friend bool operator==(const DataType& a, double b) { return a.get_float() == b; }
  friend bool operator==(const DataType& a, bool b) { return a.get_bool() == b; }
  template <std::integral I>
  requires(!std::same_as<I, bool>) friend bool operator==(const DataType& a, I b) {
    return a.get_int() == static_cast<std::int64_t>(b);
  }

 private:
  explicit DataType(Value value) : value_(std::move(value)) {}
  template <class T>
  std::optional<T> get() const {
    if (const auto* v = std::get_if<T>(&value_)) return *v;
    return std::nullopt;
  }

  Value value_;
};

// The shortest decimal text that reads back to `value`, never in exponent form; "NaN", "inf",
// "-inf" for the special values.
std::string format_float(double value);

// Appends the A1-notation letters of a 0-based column: 0 "A", 25 "Z", 26 "AA", 702 "AAA".
void push_column(std::uint32_t column, std::string& out);

// (row, column), both 0-based.
using CellPos = std::pair<std::uint32_t, std::uint32_t>;

template <class T>
struct Cell {
  CellPos pos;
  T val;
  Cell(CellPos position, T value) : pos(position), val(std::move(value)) {}
};

// A block whose values would take far more memory than a workbook's sheet can need: a few
// cells at opposite corners of the widest address space would otherwise ask for billions of
// values.
struct RangeTooLarge {
  std::uint64_t rows;
  std::uint64_t columns;
  std::size_t cells;
  std::string display() const;
  friend bool operator==(const RangeTooLarge&, const RangeTooLarge&) = default;
};

// The largest block of T `from_sparse` builds for `cells` values: 4 GiB of values, or sixteen
// values per cell present when that is more. Every block a legacy sheet can span (65536 rows by
// 256 columns) is built, however few its cells; a block of the widest modern sheet (2^20 rows by
// 2^14 columns) with a few cells is refused, being more than most machines can hold.
template <class T>
constexpr std::uint64_t max_block_values(std::size_t cells) {
  constexpr std::uint64_t kBlockBytes = std::uint64_t{1} << 32;
  return std::max<std::uint64_t>(kBlockBytes / sizeof(T), std::uint64_t{16} * cells);
}

// A dense rectangle of values in row-major order, from `start` to `end` inclusive. The empty
// range has both bounds at (0, 0) and no values.
template <class T>
class Range {
 public:
  Range() = default;

  // Builds the block holding every cell; positions without a cell hold T's default value and
  // a later cell at the same position replaces an earlier one. The bounds are the minimum and
  // maximum of the rows and of the columns, so cells need not come in row order. Fails when
  // the block would exceed `max_block_values` for the number of cells.
  static std::expected<Range, RangeTooLarge> from_sparse(std::vector<Cell<T>> cells) {
    Range range;
    if (cells.empty()) return range;
    range.start_ = {UINT32_MAX, UINT32_MAX};
    range.end_ = {0, 0};
    for (const auto& cell : cells) {
      range.start_ = {std::min(range.start_.first, cell.pos.first),
                      std::min(range.start_.second, cell.pos.second)};
      range.end_ = {std::max(range.end_.first, cell.pos.first),
                    std::max(range.end_.second, cell.pos.second)};
    }
    const std::uint64_t rows = std::uint64_t{range.end_.first} - range.start_.first + 1;
    const std::uint64_t columns = std::uint64_t{range.end_.second} - range.start_.second + 1;
    // Divided rather than multiplied: 2^32 rows by 2^32 columns would wrap to 0.
    if (rows > max_block_values<T>(cells.size()) / columns)
      return std::unexpected(RangeTooLarge{rows, columns, cells.size()});
    range.inner_.resize(static_cast<std::size_t>(rows * columns));
    for (auto& cell : cells) range.inner_[range.index_of(cell.pos)] = std::move(cell.val);
    return range;
  }

  CellPos start() const { return start_; }
  CellPos end() const { return end_; }
  const std::vector<T>& inner() const { return inner_; }
  bool is_empty() const { return inner_.empty(); }
  std::size_t width() const {
    return is_empty() ? 0 : std::size_t{end_.second} - start_.second + 1;
  }
  std::size_t height() const { return is_empty() ? 0 : std::size_t{end_.first} - start_.first + 1; }

  // The value at an absolute position, or nothing outside the block.
  const T* get(CellPos pos) const {
    if (is_empty() || pos.first < start_.first || pos.first > end_.first ||
        pos.second < start_.second || pos.second > end_.second)
      return nullptr;
    return &inner_[index_of(pos)];
  }

 private:
  std::size_t index_of(CellPos pos) const {
    return (std::size_t{pos.first} - start_.first) * width() + (pos.second - start_.second);
  }

  CellPos start_{0, 0};
  CellPos end_{0, 0};
  std::vector<T> inner_;
};

}  // namespace workbook_reader
