/*
 * Renders one token of a parsed formula: reads its fields from the cursor and pushes or combines
 * text on the operand stack. A token is first offered to `apply_operator`, which reads no bytes;
 * what that declines goes to a switch that picks a reader for the token's fields. The readers take
 * in their fields before they touch the stack. On a cursor that ran out they push nothing and
 * still return success, so the caller must check `cursor.failed()` itself. A fault means instead a
 * token or value that cannot be rendered here, or too few operands.
 */
#include "formula/shared_tokens.h"

#include "formula/functions.h"
#include "formula/operators.h"
#include "formula/tokens.h"
#include "workbook_reader/datatype.h"

namespace workbook_reader::formula {
namespace {

using Read = std::expected<void, TokenFault>;
using Kind = TokenFault::Kind;

// The rows and column fields of an area token.
struct Area {
  std::uint32_t first_row, last_row;
  std::uint16_t first_column, last_column;
};

// `value` holds the offending error code, attribute or function number; it stays 0 for
// TooFewOperands and NotShared, which have none to report.
Read fault(Kind kind, std::size_t value = 0) { return std::unexpected(TokenFault{kind, value}); }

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

Read on_err(ByteCursor& cursor, OperandStack& stack) {
  const std::uint8_t code = cursor.u8();
  // Must precede the lookup: whatever a failed read returned could otherwise be taken for a real
  // code or reported as an unknown one.
  if (cursor.failed()) return {};
  const auto text = error_literal(code);
  if (!text) return fault(Kind::UnknownErrorCode, code);
  stack.push(*text);
  return {};
}

// A choose attribute carries a jump table of count + 1 offsets; a sum attribute stands for a
// SUM of the one operand before it; the others (spaces, volatility, jumps) write nothing.
Read on_attr(ByteCursor& cursor, OperandStack& stack, bool if_error_known) {
  const std::uint8_t attribute = cursor.u8();
  if (cursor.failed()) return {};
  switch (attribute) {
    case kAttrIfError:
      // When the context does not allow this attribute, it gets the same fault as an unlisted one,
      // and nothing past the attribute byte is read.
      if (!if_error_known) return fault(Kind::UnknownAttribute, attribute);
      cursor.skip(2);
      return {};
    case kAttrSemi:
    case kAttrIf:
    case kAttrGoto:
    case kAttrBaxcel:
    case kAttrBaxcelVolatile:
    case kAttrSpace:
    case kAttrSpaceVolatile: cursor.skip(2); return {};
    // A count of 3 skips 2 * (3 + 1) = 8 bytes; the largest, 65535, skips 131072.
    case kAttrChoose: cursor.skip(2 * (std::size_t{cursor.u16le()} + 1)); return {};
    case kAttrSum:
      cursor.skip(2);
      // Checked here because `wrap` changes the stack; the cases that just skip leave the failure
      // to the caller.
      if (cursor.failed()) return {};
      if (!stack.wrap("SUM(", ")")) return fault(Kind::TooFewOperands);
      return {};
    default: return fault(Kind::UnknownAttribute, attribute);
  }
}

Read call(OperandStack& stack, std::uint16_t index, std::size_t args) {
  const auto name = function_name(index);
  if (!name) return fault(Kind::UnknownFunction, index);
  if (!stack.call(*name, args)) return fault(Kind::TooFewOperands);
  return {};
}

// A call of fixed arity: the function table gives its argument count.
Read on_func(ByteCursor& cursor, OperandStack& stack) {
  const std::uint16_t index = cursor.u16le();
  if (cursor.failed()) return {};
  // For index 15, SIN, this is 1, and the operand A1 becomes SIN(A1).
  const auto args = function_arg_count(index);
  if (!args) return fault(Kind::UnknownFunction, index);
  return call(stack, index, *args);
}

Read on_func_var(ByteCursor& cursor, OperandStack& stack) {
  const std::size_t args = cursor.u8();
  const std::uint16_t index = cursor.u16le();
  if (cursor.failed()) return {};
  // Tested before the name lookup in `call`, so when both are wrong the fault is TooFewOperands
  // and not UnknownFunction.
  if (stack.size() < args) return fault(Kind::TooFewOperands);
  return call(stack, index, args);
}

Read on_name(ByteCursor& cursor, OperandStack& stack, DefinedNames names) {
  const std::uint32_t index = cursor.u32le();
  if (cursor.failed()) return {};
  // Names are numbered from 1: index 1 is names[0]. 0 must be ruled out first, since index - 1
  // would wrap to the largest value.
  stack.push(index >= 1 && index <= names.size() ? std::string_view(names[index - 1].first)
                                                 : std::string_view("#REF!"));
  return {};
}

// A token that writes `text` (possibly nothing) after `skipped` bytes of fields.
Read push_after(ByteCursor& cursor, OperandStack& stack, std::size_t skipped,
                std::string_view text) {
  cursor.skip(skipped);
  // Empty text is pushed too, because the operand itself counts: IF(A1,,2) needs three operands,
  // the middle one empty.
  if (!cursor.failed()) stack.push(text);
  return {};
}

void append_row(std::uint32_t row, std::string& out) {
  // Row fields count from 0 and A1 rows from 1. The sum is made in 64 bits, so the field
  // 0xFFFFFFFF gives 4294967296 and does not wrap to 0.
  out += std::to_string(std::uint64_t{row} + 1);
}

// "$" column "$" row: the column field's two high bits are not consulted.
void append_absolute(std::uint32_t row, std::uint16_t column_field, std::string& out) {
  out += '$';
  push_column(column_field & kColumnMask, out);
  out += '$';
  append_row(row, out);
}

void append_area(const Area& area, std::string& out) {
  append_absolute(area.first_row, area.first_column, out);
  out += ':';
  append_absolute(area.last_row, area.last_column, out);
}

void append_sheet(SheetName sheet, std::string& out) {
  // Without a sheet, "#REF" and the "!" that follows make "#REF!", so a lost cell on a lost sheet
  // reads "#REF!#REF!".
  out += sheet.value_or("#REF");
  out += '!';
}

std::uint32_t read_row(ByteCursor& cursor, RowField rows) {
  return rows == RowField::Bits16 ? cursor.u16le() : cursor.u32le();
}

// The bytes of a cell's fields: a row and a column field.
std::size_t cell_size(RowField rows) { return (rows == RowField::Bits16 ? 2 : 4) + 2; }

Area read_area(ByteCursor& cursor, RowField rows) {
  // Both rows are stored before both columns. Separate declarators fix the order of the reads; as
  // arguments of one function call they could run in any order.
  const std::uint32_t first_row = read_row(cursor, rows), last_row = read_row(cursor, rows);
  const std::uint16_t first_column = cursor.u16le(), last_column = cursor.u16le();
  return {first_row, last_row, first_column, last_column};
}

// PtgRef: the column field's bit 14 marks a relative column, bit 15 a relative row; those lose
// their "$".
Read on_ref(ByteCursor& cursor, OperandStack& stack, RowField rows) {
  const std::uint32_t row = read_row(cursor, rows);
  const std::uint16_t column = cursor.u16le();
  if (cursor.failed()) return {};
  stack.push_written([&](std::string& out) {
    // The two bits are tested apart, which allows mixed references: with bit 14 set, bit 15 clear
    // and a row field of 4, the text is the column and then "$5".
    if ((column & kColumnRelative) == 0) out += '$';
    push_column(column & kColumnMask, out);
    if ((column & kRowRelative) == 0) out += '$';
    append_row(row, out);
  });
  return {};
}

Read on_area(ByteCursor& cursor, OperandStack& stack, RowField rows) {
  const Area area = read_area(cursor, rows);
  if (cursor.failed()) return {};
  stack.push_written([&](std::string& out) { append_area(area, out); });
  return {};
}

Read on_ref3d(ByteCursor& cursor, OperandStack& stack, const TokenContext& context) {
  const std::uint16_t sheet = cursor.u16le();
  const std::uint32_t row = read_row(cursor, context.rows);
  const std::uint16_t column = cursor.u16le();
  // One check after the last read covers the three fields, and `sheet_of` is not asked about a
  // number that was never read.
  if (cursor.failed()) return {};
  stack.push_written([&](std::string& out) {
    append_sheet(context.sheet_of(sheet), out);
    append_absolute(row, column, out);
  });
  return {};
}

Read on_area3d(ByteCursor& cursor, OperandStack& stack, const TokenContext& context) {
  const std::uint16_t sheet = cursor.u16le();
  const Area area = read_area(cursor, context.rows);
  if (cursor.failed()) return {};
  stack.push_written([&](std::string& out) {
    append_sheet(context.sheet_of(sheet), out);
    append_area(area, out);
  });
  return {};
}

// PtgRefErr3d and PtgAreaErr3d: the sheet, then "#REF!" for the `cells` cells it lost.
Read on_err3d(ByteCursor& cursor, OperandStack& stack, const TokenContext& context,
              std::size_t cells) {
  const std::uint16_t sheet = cursor.u16le();
  // The lost cells still have their fields in the token: 4 bytes each with 16-bit rows and 6 with
  // 32-bit ones, so an area takes 8 or 12. Skipping them leaves the cursor at the end of the
  // token.
  cursor.skip(cells * cell_size(context.rows));
  if (cursor.failed()) return {};
  stack.push_written([&](std::string& out) {
    append_sheet(context.sheet_of(sheet), out);
    out += "#REF!";
  });
  return {};
}

Read on_operand(std::uint8_t ptg, ByteCursor& cursor, OperandStack& stack,
                const TokenContext& context) {
  const std::size_t cell = cell_size(context.rows);
  // Switching on the base lets the codes that share one share a reader.
  switch (class_base(ptg)) {
    case kPtgExp: return push_after(cursor, stack, 4, "");  // shared and array formulas
    case kPtgMissArg: return push_after(cursor, stack, 0, "");
    case kPtgAttr: return on_attr(cursor, stack, context.attr_if_error);
    case kPtgErr: return on_err(cursor, stack);
    case kPtgBool: {
      // The value is read first and `push_after` skips 0 bytes; its check of the cursor then drops
      // the text when this read failed.
      const std::uint8_t value = cursor.u8();
      return push_after(cursor, stack, 0, value != 0 ? "TRUE" : "FALSE");
    }
    case kPtgInt: {
      const std::uint16_t value = cursor.u16le();
      return push_after(cursor, stack, 0, std::to_string(value));
    }
    case kPtgNum: {
      const double value = cursor.f64le();
      return push_after(cursor, stack, 0, format_float(value));
    }
    case kPtgFunc: return on_func(cursor, stack);
    case kPtgFuncVar: return on_func_var(cursor, stack);
    case kPtgName: return on_name(cursor, stack, context.names);
    case kPtgRef: return on_ref(cursor, stack, context.rows);
    case kPtgArea: return on_area(cursor, stack, context.rows);
    case kPtgRefErr: return push_after(cursor, stack, cell, "#REF!");
    case kPtgAreaErr: return push_after(cursor, stack, 2 * cell, "#REF!");
    case kPtgRef3d: return on_ref3d(cursor, stack, context);
    case kPtgArea3d: return on_area3d(cursor, stack, context);
    case kPtgRefErr3d: return on_err3d(cursor, stack, context, 1);
    case kPtgAreaErr3d: return on_err3d(cursor, stack, context, 2);
    default: return fault(Kind::NotShared);
  }
}

}  // namespace

std::expected<void, TokenFault> read_shared_token(std::uint8_t ptg, ByteCursor& cursor,
                                                  OperandStack& stack,
                                                  const TokenContext& context) {
  // Refuses these codes before `class_base` sees them. NotShared leaves cursor and stack as they
  // were, so the caller can still read the token itself.
  if (ptg >= kPtgClassEnd) return fault(Kind::NotShared);
  switch (apply_operator(ptg, stack)) {
    case Applied::Done: return {};
    case Applied::TooFewOperands: return fault(Kind::TooFewOperands);
    // A declined token has left the stack alone, so the reader starts from the same operands.
    case Applied::NotAnOperator: return on_operand(ptg, cursor, stack, context);
  }
  return {};  // not reached: every outcome is handled above
}

}  // namespace workbook_reader::formula
