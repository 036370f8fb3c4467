// The built-in function table that the .xls and .xlsb formula renderers index alike: function
// numbers 0 to 484 ([MS-XLS] Ftab), each with its name and the number of arguments that a
// PtgFunc token (a call of fixed arity, which does not store its argument count) takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace workbook_reader::formula {

// The number of entries in the function table; function numbers are 0 to kFunctionCount - 1.
inline constexpr std::size_t kFunctionCount = 485;

// The name of built-in function `index`, or nothing when `index` lies beyond the table. A few
// numbers are unassigned and have the empty name.
std::optional<std::string_view> function_name(std::uint16_t index);

// The number of arguments a PtgFunc call of function `index` takes, or nothing when `index` lies
// beyond the table. A function of variable arity holds the largest count it is called with when
// that is bounded, and 255 when it is not (a few hold the counts the formats give them: NPV 254,
// GETPIVOTDATA and COUNTIFS 128, SUMIFS and AVERAGEIFS 129).
std::optional<std::uint8_t> function_arg_count(std::uint16_t index);

}  // namespace workbook_reader::formula
