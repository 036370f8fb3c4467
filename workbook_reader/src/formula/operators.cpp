/*
 * Turns an operator token into a change of the operand stack: binary codes are looked up in a
 * table and joined, and the remaining ones are picked by a switch.
 */
#include "formula/operators.h"

#include <array>

namespace workbook_reader::formula {
namespace {

// By token, from PtgAdd on. PtgIsect is the intersection of two ranges, written as a space.
constexpr std::array<std::string_view, kPtgRange - kPtgAdd + 1> kBinaryOperators = {
    "+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};

}  // namespace

std::optional<std::string_view> binary_operator_text(std::uint8_t ptg) {
  if (ptg < kPtgAdd || ptg > kPtgRange) return std::nullopt;
  // The table starts at PtgAdd: 0x09 - 0x03 = 6 gives "<", so its order must follow the codes.
  return kBinaryOperators[ptg - kPtgAdd];
}

Applied apply_operator(std::uint8_t ptg, OperandStack& stack) {
  auto done_if = [](bool applied) { return applied ? Applied::Done : Applied::TooFewOperands; };
  if (const auto op = binary_operator_text(ptg)) return done_if(stack.join(*op));
  switch (ptg) {
    case kPtgUplus: return done_if(stack.prepend("+"));
    case kPtgUminus: return done_if(stack.prepend("-"));
    // `append` accepts an empty stack, so there is no failure to report here.
    case kPtgPercent: stack.append("%"); return Applied::Done;
    case kPtgParen: return done_if(stack.wrap("(", ")"));
    default: return Applied::NotAnOperator;
  }
}

}  // namespace workbook_reader::formula
