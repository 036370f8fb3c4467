// Numbers written as text in a package's parts: attribute values that hold a count or a
// floating-point value. The whole text must be the number: no surrounding spaces.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "workbook_reader/package.h"

namespace workbook_reader::package {

// A signed 32-bit decimal integer, with an optional leading sign ("+7", "-1"). Fails with
// Empty, Invalid (any other character) or OutOfRange.
std::expected<std::int32_t, NumberParseError> parse_int32(std::string_view text);

// A 64-bit floating-point number: an optional sign, digits with an optional fraction and
// exponent, or "inf", "infinity", "nan" in any letter case. Fails with Empty, Invalid, or
// OutOfRange for a finite text beyond the range of a double.
std::expected<double, NumberParseError> parse_float(std::string_view text);

}  // namespace workbook_reader::package
