// What the two formula renderers share: the legacy workbook's (BIFF8 parsed expressions,
// [MS-XLS]) and the binary workbook's ([MS-XLSB]), whose token codes agree for the operators.
// Both render in A1 notation without spaces around operators, and add no parentheses of their
// own: only PtgParen writes them.
//
// The built-in function table, which both formats index alike, is in functions.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "formula/operand_stack.h"

namespace workbook_reader::formula {

// Binary operators: they join the last two operands.
inline constexpr std::uint8_t kPtgAdd = 0x03;
inline constexpr std::uint8_t kPtgSub = 0x04;
inline constexpr std::uint8_t kPtgMul = 0x05;
inline constexpr std::uint8_t kPtgDiv = 0x06;
inline constexpr std::uint8_t kPtgPower = 0x07;
inline constexpr std::uint8_t kPtgConcat = 0x08;
inline constexpr std::uint8_t kPtgLt = 0x09;
inline constexpr std::uint8_t kPtgLe = 0x0A;
inline constexpr std::uint8_t kPtgEq = 0x0B;
inline constexpr std::uint8_t kPtgGe = 0x0C;
inline constexpr std::uint8_t kPtgGt = 0x0D;
inline constexpr std::uint8_t kPtgNe = 0x0E;
inline constexpr std::uint8_t kPtgIsect = 0x0F;
inline constexpr std::uint8_t kPtgUnion = 0x10;
inline constexpr std::uint8_t kPtgRange = 0x11;
// The signs, the percent and the parentheses: they act on the last operand.
inline constexpr std::uint8_t kPtgUplus = 0x12;
inline constexpr std::uint8_t kPtgUminus = 0x13;
inline constexpr std::uint8_t kPtgPercent = 0x14;
inline constexpr std::uint8_t kPtgParen = 0x15;

// The text of a binary operator token, or nothing for any other token.
std::optional<std::string_view> binary_operator_text(std::uint8_t ptg);

// What `apply_operator` did.
enum class Applied {
  Done,
  NotAnOperator,   // none of PtgAdd to PtgParen: nothing was done
  TooFewOperands,  // the renderer's stack-length error: nothing was done
};

// Applies an operator token to the operands: a binary operator joins the last two with its text
// (a single operand joins the text before it, see `OperandStack::join`), PtgUplus and PtgUminus
// put "+" or "-" before the last operand, PtgPercent appends "%" (to the text before every
// operand when there is none), PtgParen puts the last operand in parentheses.
Applied apply_operator(std::uint8_t ptg, OperandStack& stack);

}  // namespace workbook_reader::formula
