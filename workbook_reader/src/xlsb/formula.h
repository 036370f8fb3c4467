// The formula text of a binary workbook's defined names ([MS-XLSB] formula tokens).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "workbook_reader/xlsb.h"

namespace workbook_reader::xlsb {
// The text of a defined name's formula tokens, or the reason they cannot be read.
std::expected<std::string, XlsbError> parse_formula(
    std::span<const std::uint8_t> tokens, std::span<const std::string> extern_sheet_names,
    std::span<const std::pair<std::string, std::string>> defined_names);
}  // namespace workbook_reader::xlsb
