// The tokens that the legacy and the binary workbook formats store alike, read once for both
// renderers, and the writers of the references whose fields differ in width between the formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formula/operand_stack.h"
#include "workbook_reader/byte_cursor.h"

namespace workbook_reader::formula {

// The longest text one formula may render to. A token of a few bytes can write a sheet or
// defined name of hundreds, so a formula's text can be a hundred times its size; this bound is
// four times the longest formula the spreadsheet program accepts (8,192 characters) and keeps
// a damaged or hostile formula from writing megabytes.
inline constexpr std::size_t kMaxFormulaText = 32768;

// Why `read_shared_token` did not render a token; each renderer turns it into its own error.
struct TokenFault {
  enum class Kind {
    NotShared,         // a token the formats store differently (or not at all): nothing was read
    TooFewOperands,    // an operator, PtgAttr sum or a call short of operands
    UnknownAttribute,  // `value` is the PtgAttr attribute
    UnknownFunction,   // `value` is the function number
    UnknownErrorCode,  // `value` is the PtgErr code
  };
  Kind kind;
  std::size_t value = 0;
};

// The defined names, (name, formula text) pairs that PtgName indexes from 1.
using DefinedNames = std::span<const std::pair<std::string, std::string>>;

// The sheet of a 3-D token, or nothing when its index names none: then "#REF" stands in for
// it, so that with the "!" after it the reference reads "#REF!$A$1".
using SheetName = std::optional<std::string_view>;

// The width of a reference's row fields: the formats differ in nothing else there.
enum class RowField { Bits16, Bits32 };

// What a formula's tokens refer to, and how its references are stored.
struct TokenContext {
  RowField rows;
  DefinedNames names;
  // The sheet of a 3-D token's 16-bit sheet field.
  std::function<SheetName(std::uint16_t)> sheet_of;
  // Whether PtgAttr's IFERROR jump is known (a jump like the others, which writes nothing).
  bool attr_if_error = false;
};

// Renders `ptg` when it is one of the tokens both formats store alike: the operators, PtgExp,
// PtgMissArg, PtgAttr, PtgErr, PtgBool, PtgInt, PtgNum, PtgFunc, PtgFuncVar, PtgName (a name
// index outside the names writes "#REF!") and the references (PtgRef, PtgArea, their 3-D forms
// and the forms that lost their reference). Its fields come from `cursor`, just past the token
// code; when they run past its end the cursor fails, nothing is rendered and the caller reports
// the cut token.
//
// References are written in A1 notation: PtgRef writes "$" before the column and the row unless
// its column field marks them relative; areas and 3-D references are always absolute
// ("Sheet!$A$1:$B$2"); rows are written one-based.
std::expected<void, TokenFault> read_shared_token(std::uint8_t ptg, ByteCursor& cursor,
                                                  OperandStack& stack, const TokenContext& context);

}  // namespace workbook_reader::formula
