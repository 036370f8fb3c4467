// The text of a BIFF8 parsed formula ([MS-XLS] Rgce): its tokens, in reverse Polish order,
// rendered in A1 notation without a leading "=".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "formula/operand_stack.h"
#include "formula/shared_tokens.h"
#include "workbook_reader/xls.h"
#include "workbook_reader/xls_encoding.h"

namespace workbook_reader::biff {

// What a formula's tokens refer to: the workbook's sheets, its external-sheet table and its
// defined names.
struct FormulaContext {
  std::span<const std::string> sheet_names;                    // BoundSheet8 order
  std::span<const std::uint32_t> xti;                          // first sheet of each entry
  std::span<const std::pair<std::string, std::string>> names;  // (name, text), Lbl order
  const XlsEncoding& encoding;
};

// The longest text one formula may render to (see formula/shared_tokens.h).
using formula::kMaxFormulaText;

// Renders formulas one after another, reusing its working storage.
class FormulaRenderer {
 public:
  explicit FormulaRenderer(const FormulaContext& context) : context_(context) {}

  // The text of `formula`: a token size (cce, 16 bits), then cce bytes of tokens; any bytes
  // after them are not read. Fails with `Len` ("formula") when the bytes are fewer than the size
  // says, `TokenCut` when a token's fields run past the tokens, `Unrecognized` ("ptg", "BErr"),
  // `StackLen`, `Etpg`, `IfTab`, `InvalidFormula` when the tokens do not leave exactly one
  // operand, and `FormulaTooLong` when the text would exceed `max_text` bytes.
  std::expected<std::string, XlsError> parse_formula(std::span<const std::byte> formula,
                                                     std::size_t max_text = kMaxFormulaText);

 private:
  const FormulaContext& context_;
  formula::OperandStack stack_;
};

}  // namespace workbook_reader::biff
