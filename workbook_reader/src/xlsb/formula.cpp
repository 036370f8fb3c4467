#include "xlsb/formula.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "formula/operand_stack.h"
#include "formula/shared_tokens.h"
#include "formula/tokens.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/text.h"
#include "xlsb/records.h"

namespace workbook_reader::xlsb {
namespace {

using formula::OperandStack;
using formula::TokenFault;
using Status = std::expected<void, XlsbError>;

// The PtgExtend subtypes that are read ([MS-XLSB] PtgList, a table reference, and PtgSxName, a
// PivotTable name), with the bytes they occupy after the subtype byte.
inline constexpr std::uint8_t kPtgList = 0x19;
inline constexpr std::size_t kPtgListFields = 12;
inline constexpr std::uint8_t kPtgSxName = 0x1D;
inline constexpr std::size_t kPtgSxNameFields = 4;

// One token being read: its fields come from `cursor`, which holds only the tokens of the
// formula (or of the nested formula) it belongs to.
struct Token {
  std::uint8_t ptg;
  ByteCursor& cursor;
  OperandStack& stack;
  const formula::TokenContext& context;
  // Set by a PtgMemFunc: the tokens of the nested formula that are read next.
  std::span<const std::byte> nested = {};
};

// A token that writes `text` (possibly nothing) after `skipped` bytes of fields.
Status push_after(Token& t, std::size_t skipped, std::string_view text) {
  t.cursor.skip(skipped);
  if (!t.cursor.failed()) t.stack.push(text);
  return {};
}

// Quotes inside the string are written as they are, not doubled.
Status on_str(Token& t) {
  const std::size_t count = t.cursor.u16le();
  const auto chars = t.cursor.bytes(2 * count);
  if (t.cursor.failed()) return {};  // the caller reports the cut token
  t.stack.push_written([&](std::string& out) {
    out += '"';
    xlsb::append_wide_chars(chars, out);
    out += '"';
  });
  return {};
}

// Table references and PivotTable names are not reproduced: they write nothing.
Status on_extended(Token& t) {
  const std::uint8_t subtype = t.cursor.u8();
  if (t.cursor.failed()) return {};
  switch (subtype) {
    case kPtgList: return push_after(t, kPtgListFields, "");
    case kPtgSxName: return push_after(t, kPtgSxNameFields, "");
    default: return std::unexpected(XlsbError::Etpg{subtype});
  }
}

// A nested formula, read next by the caller; an empty one is an empty operand.
Status on_mem_func(Token& t) {
  const std::size_t size = t.cursor.u16le();
  t.nested = t.cursor.bytes(size);
  if (!t.cursor.failed() && size == 0) t.stack.push("");
  return {};
}

// The tokens whose fields are the binary workbook's own.
Status on_xlsb_token(Token& t) {
  if (t.ptg >= formula::kPtgClassEnd) return std::unexpected(XlsbError::Ptg{t.ptg});
  switch (formula::class_base(t.ptg)) {
    case formula::kPtgStr: return on_str(t);
    case formula::kPtgExtend: return on_extended(t);
    case formula::kPtgArray: return push_after(t, 14, "");  // the values are not written
    case formula::kPtgMemFunc: return on_mem_func(t);
    case formula::kPtgNameX: return push_after(t, 6, "EXTERNAL_WB_NAME");  // not resolved
    default: return std::unexpected(XlsbError::Ptg{t.ptg});
  }
}

Status on_token(Token& t) {
  const auto shared = formula::read_shared_token(t.ptg, t.cursor, t.stack, t.context);
  if (shared) return {};
  const TokenFault fault = shared.error();
  const auto code = static_cast<std::uint8_t>(fault.value);
  switch (fault.kind) {
    case TokenFault::Kind::NotShared: return on_xlsb_token(t);
    case TokenFault::Kind::TooFewOperands: return std::unexpected(XlsbError::StackLen{});
    case TokenFault::Kind::UnknownAttribute: return std::unexpected(XlsbError::Etpg{code});
    case TokenFault::Kind::UnknownFunction: return std::unexpected(XlsbError::IfTab{fault.value});
    case TokenFault::Kind::UnknownErrorCode: return std::unexpected(XlsbError::BErr{code});
  }
  return {};  // not reached: every kind is handled above
}

}  // namespace

std::expected<std::string, XlsbError> parse_formula(
    std::span<const std::uint8_t> tokens, std::span<const std::string> extern_sheet_names,
    std::span<const std::pair<std::string, std::string>> defined_names) {
  if (tokens.empty()) return std::string();
  const formula::TokenContext context{
      .rows = formula::RowField::Bits32,
      .names = defined_names,
      .sheet_of = [extern_sheet_names](std::uint16_t index) -> formula::SheetName {
        if (index < extern_sheet_names.size()) return extern_sheet_names[index];
        return std::nullopt;
      },
      .attr_if_error = true};
  OperandStack stack;
  // A defined name's tokens may run to megabytes; its text and operands are bounded far below.
  stack.reserve(std::min(tokens.size(), formula::kMaxFormulaText));
  // The formula's tokens, then those of each nested formula being read, innermost last: a
  // nested formula is read in the same loop rather than by a call, so that no depth of nesting
  // can exhaust the call stack.
  std::vector<ByteCursor> cursors{ByteCursor(std::as_bytes(tokens))};
  while (true) {
    ByteCursor& cursor = cursors.back();
    if (cursor.at_end()) {
      if (cursors.size() == 1) break;
      if (!stack.end_nested()) return std::unexpected(XlsbError::StackLen{});
      cursors.pop_back();
      continue;
    }
    Token token{cursor.u8(), cursor, stack, context};
    if (auto read = on_token(token); !read) return std::unexpected(read.error());
    // A token cut short by the end of its formula, or one that would take the text or the
    // pending operands past the bound (empty operands such as missing arguments write no text,
    // yet each costs the stack), has no variant of its own: it is a token this reader does not
    // take.
    if (cursor.failed() || stack.written() > formula::kMaxFormulaText ||
        stack.pending() > formula::kMaxFormulaText)
      return std::unexpected(XlsbError::Ptg{token.ptg});
    if (!token.nested.empty()) {
      stack.begin_nested();
      cursors.emplace_back(token.nested);
    }
  }
  if (stack.size() != 1) return std::unexpected(XlsbError::StackLen{});
  return stack.text();
}

}  // namespace workbook_reader::xlsb
