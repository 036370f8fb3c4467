// The text of a binary workbook's parsed formula ([MS-XLSB] Rgce), as defined names hold it:
// its tokens, in reverse Polish order, rendered in A1 notation without a leading "=".
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "workbook_reader/xlsb.h"

namespace workbook_reader::xlsb {

// The text of a defined name's formula tokens, or the reason they cannot be read.
//
// `extern_sheet_names` gives the sheet of each 3-D reference by its index, `defined_names`
// the (name, text) pairs that PtgName indexes from 1; an index beyond either writes "#REF"
// where the sheet stands, or "#REF!" for the name. Empty tokens give the empty text. Fails with
// `StackLen` when an operator or call finds too few operands or the tokens do not leave exactly
// one, `Etpg` for an unknown extended subtype or attribute, `IfTab` for a function number past
// the table, `BErr` for an unknown error constant, and `Ptg` for an unknown token, a token
// whose fields run past the tokens (a nested formula's past its own), or one that would make
// the text longer than `formula::kMaxFormulaText` bytes.
std::expected<std::string, XlsbError> parse_formula(
    std::span<const std::uint8_t> tokens, std::span<const std::string> extern_sheet_names,
    std::span<const std::pair<std::string, std::string>> defined_names);

}  // namespace workbook_reader::xlsb
