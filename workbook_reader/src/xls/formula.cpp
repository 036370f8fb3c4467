/*
 * Renders one tokenized formula as text by running its tokens over an operand stack. parse_formula
 * cuts out the token bytes and reads them one token at a time: on_token offers each to the reader
 * of shared tokens first, and on_biff_token takes only those that reader does not claim. A handler
 * may return success on a cut token, since the loop checks the cursor afterwards. The stack is a
 * member reused between calls, so a renderer handles one formula at a time.
 */
#include "xls/formula.h"

#include "formula/tokens.h"
#include "workbook_reader/byte_cursor.h"
#include "xls/biff_format.h"

namespace workbook_reader::biff {
namespace {

using formula::OperandStack;
using formula::TokenFault;
using Status = std::expected<void, XlsError>;

// One token being read: its fields come from `cursor`, which holds the formula's tokens only.
struct Token {
  std::uint8_t ptg;
  ByteCursor& cursor;
  OperandStack& stack;
  const FormulaContext& context;
  const formula::TokenContext& shared;
};

Status on_str(Token& t) {
  const std::size_t cch = t.cursor.u8();
  const bool two_byte = (t.cursor.u8() & kHighByte) != 0;
  // The width flag sets the byte count: a cch of 3 takes 6 bytes when two_byte is set, else 3.
  const auto chars = t.cursor.bytes(two_byte ? 2 * cch : cch);
  if (t.cursor.failed()) return {};  // the caller reports the cut token
  t.stack.push_written([&](std::string& out) {
    out += '"';
    t.context.encoding.decode_to(chars, cch, out,
                                 two_byte ? WidthMode::TwoByte : WidthMode::OneByte);
    out += '"';
  });
  return {};
}

// The tokens whose fields are BIFF8's own.
Status on_biff_token(Token& t) {
  if (t.ptg >= formula::kPtgClassEnd) return std::unexpected(XlsError::Unrecognized{"ptg", t.ptg});
  switch (formula::class_base(t.ptg)) {
    case formula::kPtgStr: return on_str(t);
    case formula::kPtgExtend: t.cursor.skip(5); return {};
    case formula::kPtgArray:  // the values are not written
      t.cursor.skip(7);
      // An operand is pushed even without text, so that the final depth is right: a formula of
      // this token alone ends with one operand, not zero.
      if (!t.cursor.failed()) t.stack.push("");
      return {};
    default: return std::unexpected(XlsError::Unrecognized{"ptg", t.ptg});
  }
}

Status on_token(Token& t) {
  const auto shared = formula::read_shared_token(t.ptg, t.cursor, t.stack, t.shared);
  if (shared) return {};
  const TokenFault fault = shared.error();
  const auto value = static_cast<std::uint8_t>(fault.value);
  switch (fault.kind) {
    case TokenFault::Kind::NotShared: return on_biff_token(t);
    case TokenFault::Kind::TooFewOperands: return std::unexpected(XlsError::StackLen{});
    case TokenFault::Kind::UnknownAttribute: return std::unexpected(XlsError::Etpg{value});
    case TokenFault::Kind::UnknownFunction: return std::unexpected(XlsError::IfTab{fault.value});
    case TokenFault::Kind::UnknownErrorCode:
      return std::unexpected(XlsError::Unrecognized{"BErr", value});
  }
  return {};  // not reached: every kind is handled above
}

}  // namespace

std::expected<std::string, XlsError> FormulaRenderer::parse_formula(
    std::span<const std::byte> formula, std::size_t max_text) {
  ByteCursor header(formula);
  const std::size_t cce = header.u16le();
  const auto tokens = header.bytes(cce);
  if (header.failed()) return std::unexpected(XlsError::Len{"formula", 2 + cce, formula.size()});

  // A formula that failed midway leaves its operands behind, so they are dropped first.
  stack_.clear();
  stack_.reserve(cce);
  // A 3-D token's sheet goes through the external-sheet table.
  const formula::TokenContext shared{
      .rows = formula::RowField::Bits16,
      .names = context_.names,
      .sheet_of = [this](std::uint16_t ixti) -> formula::SheetName {
        // Both steps are checked, as a table entry can itself lie beyond the sheets: with 2
        // sheets, an entry of 5 gives no name.
        if (ixti < context_.xti.size() && context_.xti[ixti] < context_.sheet_names.size())
          return context_.sheet_names[context_.xti[ixti]];
        return std::nullopt;
      }};
  ByteCursor cursor(tokens);
  while (!cursor.at_end()) {
    const std::size_t at = cursor.position();
    Token token{cursor.u8(), cursor, stack_, context_, shared};
    if (auto read = on_token(token); !read) return std::unexpected(read.error());
    // Checked after on_token, so a handler's own error wins over the cut; the offset reported is
    // that of the token's first byte.
    if (cursor.failed()) return std::unexpected(XlsError::TokenCut{token.ptg, at});
    if (stack_.written() > max_text) return std::unexpected(XlsError::FormulaTooLong{max_text});
  }
  // A formula with no tokens (cce 0) fails here with a count of 0.
  if (stack_.size() != 1) return std::unexpected(XlsError::InvalidFormula{stack_.size()});
  return stack_.text();
}

}  // namespace workbook_reader::biff
