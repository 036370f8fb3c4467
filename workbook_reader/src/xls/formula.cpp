#include "xls/formula.h"

#include <array>
#include <optional>

#include "formula/functions.h"
#include "formula/operators.h"
#include "workbook_reader/byte_cursor.h"
#include "workbook_reader/datatype.h"
#include "xls/biff_format.h"

namespace workbook_reader::biff {
namespace {

using formula::OperandStack;
using Status = std::expected<void, XlsError>;

// One token being read: its fields come from `cursor`, which holds the formula's tokens only.
struct Token {
  std::uint8_t ptg;
  ByteCursor& cursor;
  OperandStack& stack;
  const FormulaContext& context;
};

// The reference-class form of a token from 0x20 up (value and array classes add 0x20 or 0x40).
std::uint8_t base_of(std::uint8_t ptg) {
  return ptg < kPtgArray ? ptg : static_cast<std::uint8_t>(kPtgArray | (ptg & 0x1F));
}

std::optional<std::string_view> error_literal(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return std::nullopt;
  }
}

void append_row(std::uint16_t row, std::string& out) {
  out += std::to_string(std::uint32_t{row} + 1);
}

// "$" column "$" row: the column's two high bits are not consulted.
void append_absolute(std::uint16_t row, std::uint16_t column, std::string& out) {
  out += '$';
  push_column(column & kColumnMask, out);
  out += '$';
  append_row(row, out);
}

void append_area(std::uint16_t first_row, std::uint16_t last_row, std::uint16_t first_column,
                 std::uint16_t last_column, std::string& out) {
  append_absolute(first_row, first_column, out);
  out += ':';
  append_absolute(last_row, last_column, out);
}

// The sheet of a 3-D token through the external-sheet table, and "!"; "#REF!" when the entry
// or its sheet does not exist.
void append_sheet(std::uint16_t ixti, const FormulaContext& context, std::string& out) {
  if (ixti < context.xti.size() && context.xti[ixti] < context.sheet_names.size())
    out += context.sheet_names[context.xti[ixti]];
  else
    out += "#REF";
  out += '!';
}

Status on_str(Token& t) {
  const std::size_t cch = t.cursor.u8();
  const bool two_byte = (t.cursor.u8() & kHighByte) != 0;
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

Status on_err(Token& t) {
  const std::uint8_t code = t.cursor.u8();
  if (t.cursor.failed()) return {};
  const auto text = error_literal(code);
  if (!text) return std::unexpected(XlsError::Unrecognized{"BErr", code});
  t.stack.push(*text);
  return {};
}

// A choose attribute carries a jump table of count + 1 offsets; a sum attribute stands for a
// SUM of the one operand before it; the others (spaces, volatility, jumps) write nothing.
Status on_attr(Token& t) {
  const std::uint8_t attribute = t.cursor.u8();
  if (t.cursor.failed()) return {};
  switch (attribute) {
    case kAttrSemi:
    case kAttrIf:
    case kAttrGoto:
    case kAttrBaxcel:
    case kAttrBaxcelVolatile:
    case kAttrSpace:
    case kAttrSpaceVolatile: t.cursor.skip(2); return {};
    case kAttrChoose: t.cursor.skip(2 * (std::size_t{t.cursor.u16le()} + 1)); return {};
    case kAttrSum:
      t.cursor.skip(2);
      if (t.cursor.failed()) return {};
      if (!t.stack.wrap("SUM(", ")")) return std::unexpected(XlsError::StackLen{});
      return {};
    default: return std::unexpected(XlsError::Etpg{attribute});
  }
}

Status call(Token& t, std::uint16_t index, std::size_t args) {
  const auto name = formula::function_name(index);
  if (!name) return std::unexpected(XlsError::IfTab{index});
  if (!t.stack.call(*name, args)) return std::unexpected(XlsError::StackLen{});
  return {};
}

Status on_func(Token& t) {
  const std::uint16_t index = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  const auto args = formula::function_arg_count(index);
  if (!args) return std::unexpected(XlsError::IfTab{index});
  return call(t, index, *args);
}

Status on_func_var(Token& t) {
  const std::size_t args = t.cursor.u8();
  const std::uint16_t index = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  if (t.stack.size() < args) return std::unexpected(XlsError::StackLen{});
  return call(t, index, args);
}

Status on_name(Token& t) {
  const std::uint32_t index = t.cursor.u32le();
  if (t.cursor.failed()) return {};
  const auto& names = t.context.names;
  t.stack.push(index >= 1 && index <= names.size() ? std::string_view(names[index - 1].first)
                                                   : std::string_view("#REF!"));
  return {};
}

// The column field's bit 14 marks a relative column, bit 15 a relative row: those lose their
// "$".
Status on_ref(Token& t) {
  const std::uint16_t row = t.cursor.u16le(), column = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  t.stack.push_written([&](std::string& out) {
    if ((column & kColumnRelative) == 0) out += '$';
    push_column(column & kColumnMask, out);
    if ((column & kRowRelative) == 0) out += '$';
    append_row(row, out);
  });
  return {};
}

Status on_area(Token& t) {
  const std::uint16_t first_row = t.cursor.u16le(), last_row = t.cursor.u16le();
  const std::uint16_t first_column = t.cursor.u16le(), last_column = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  t.stack.push_written(
      [&](std::string& out) { append_area(first_row, last_row, first_column, last_column, out); });
  return {};
}

Status on_ref3d(Token& t) {
  const std::uint16_t ixti = t.cursor.u16le(), row = t.cursor.u16le();
  const std::uint16_t column = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  t.stack.push_written([&](std::string& out) {
    append_sheet(ixti, t.context, out);
    append_absolute(row, column, out);
  });
  return {};
}

Status on_area3d(Token& t) {
  const std::uint16_t ixti = t.cursor.u16le();
  const std::uint16_t first_row = t.cursor.u16le(), last_row = t.cursor.u16le();
  const std::uint16_t first_column = t.cursor.u16le(), last_column = t.cursor.u16le();
  if (t.cursor.failed()) return {};
  t.stack.push_written([&](std::string& out) {
    append_sheet(ixti, t.context, out);
    append_area(first_row, last_row, first_column, last_column, out);
  });
  return {};
}

// PtgRefErr3d and PtgAreaErr3d: the sheet, then "#REF!" for the reference it lost.
Status on_err3d(Token& t, std::size_t skipped) {
  const std::uint16_t ixti = t.cursor.u16le();
  t.cursor.skip(skipped);
  if (t.cursor.failed()) return {};
  t.stack.push_written([&](std::string& out) {
    append_sheet(ixti, t.context, out);
    out += "#REF!";
  });
  return {};
}

// A token that writes `text` (possibly nothing) after `skipped` bytes of fields.
Status push_after(Token& t, std::size_t skipped, std::string_view text) {
  t.cursor.skip(skipped);
  if (!t.cursor.failed()) t.stack.push(text);
  return {};
}

Status on_operand(Token& t) {
  switch (base_of(t.ptg)) {
    case kPtgExp: return push_after(t, 4, "");
    case kPtgMissArg: return push_after(t, 0, "");
    case kPtgStr: return on_str(t);
    case kPtgExtend: t.cursor.skip(5); return {};
    case kPtgAttr: return on_attr(t);
    case kPtgErr: return on_err(t);
    case kPtgBool: {
      const std::uint8_t value = t.cursor.u8();
      return push_after(t, 0, value != 0 ? "TRUE" : "FALSE");
    }
    case kPtgInt: {
      const std::uint16_t value = t.cursor.u16le();
      return push_after(t, 0, std::to_string(value));
    }
    case kPtgNum: {
      const double value = t.cursor.f64le();
      return push_after(t, 0, format_float(value));
    }
    case kPtgArray: return push_after(t, 7, "");
    case kPtgFunc: return on_func(t);
    case kPtgFuncVar: return on_func_var(t);
    case kPtgName: return on_name(t);
    case kPtgRef: return on_ref(t);
    case kPtgArea: return on_area(t);
    case kPtgRefErr: return push_after(t, 4, "#REF!");
    case kPtgAreaErr: return push_after(t, 8, "#REF!");
    case kPtgRef3dBase: return on_ref3d(t);
    case kPtgArea3dBase: return on_area3d(t);
    case kPtgRefErr3dBase: return on_err3d(t, 4);
    case kPtgAreaErr3dBase: return on_err3d(t, 8);
    default: return std::unexpected(XlsError::Unrecognized{"ptg", t.ptg});
  }
}

Status on_token(Token& t) {
  if (t.ptg >= kPtgClassEnd) return std::unexpected(XlsError::Unrecognized{"ptg", t.ptg});
  switch (formula::apply_operator(t.ptg, t.stack)) {
    case formula::Applied::Done: return {};
    case formula::Applied::TooFewOperands: return std::unexpected(XlsError::StackLen{});
    case formula::Applied::NotAnOperator: return on_operand(t);
  }
  return {};  // not reached: every outcome is handled above
}

}  // namespace

std::expected<std::string, XlsError> FormulaRenderer::parse_formula(
    std::span<const std::byte> formula, std::size_t max_text) {
  ByteCursor header(formula);
  const std::size_t cce = header.u16le();
  const auto tokens = header.bytes(cce);
  if (header.failed()) return std::unexpected(XlsError::Len{"formula", 2 + cce, formula.size()});

  stack_.clear();
  stack_.reserve(cce);
  ByteCursor cursor(tokens);
  while (!cursor.at_end()) {
    const std::size_t at = cursor.position();
    Token token{cursor.u8(), cursor, stack_, context_};
    if (auto read = on_token(token); !read) return std::unexpected(read.error());
    if (cursor.failed()) return std::unexpected(XlsError::TokenCut{token.ptg, at});
    if (stack_.written() > max_text) return std::unexpected(XlsError::FormulaTooLong{max_text});
  }
  if (stack_.size() != 1) return std::unexpected(XlsError::InvalidFormula{stack_.size()});
  return stack_.text();
}

}  // namespace workbook_reader::biff
