// The operand stack of the formula renderers: a parsed formula is a token stream in reverse
// Polish order, and its text is built by pushing each operand's text and joining the last ones
// as operators and function calls arrive.
//
// An operand is a chain of pieces of one text buffer, not an offset into one growing string:
// joining operands, putting a sign or parentheses around one, or making a call of several links
// pieces and never moves an operand's text. A string with insertions moves the operand at every
// level, which is quadratic in the nesting depth (-(-(-(...))), ABS(ABS(...)), or a long chain of
// right-nested operators); here a formula renders in time linear in its length. The text is the
// one that a single string with a stack of operand start positions gives, including any text
// that ends up before the first position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace workbook_reader::formula {

class OperandStack {
 public:
  // Empties the stack and the text, keeping their storage for the next formula.
  void clear();
  // Room for the text of a formula of `token_bytes` bytes of tokens.
  void reserve(std::size_t token_bytes);

  // The operands of the innermost nested formula (of the whole formula when none is open).
  std::size_t size() const { return operands_.size() - base(); }
  // The operands of every formula open, nested ones included.
  std::size_t pending() const { return operands_.size(); }
  // The bytes written so far: the text is never longer.
  std::size_t written() const { return text_.size(); }

  // Pushes an operand with the text `text` (possibly empty, as for a missing argument).
  void push(std::string_view text);
  // Pushes an operand whose text `write` appends to the string it is given, so that a writer
  // such as `push_column` writes it in place.
  template <class Write>
  void push_written(Write&& write) {
    const std::size_t begin = text_.size();
    write(text_);
    operands_.push_back(chain_of(begin));
  }

  // Appends `text` to the last operand, or, when there is none, to the text that stands before
  // every operand.
  void append(std::string_view text);
  // Puts `text` before the last operand. False when the stack is empty.
  bool prepend(std::string_view text);
  // Puts the last operand between `open` and `close`. False when the stack is empty.
  bool wrap(std::string_view open, std::string_view close);
  // Joins the last two operands into one: the left one, `op`, the right one. With a single
  // operand, `op` and that operand join the text before every operand and the stack is left
  // empty (where the formats' rule puts them). False when the stack is empty.
  bool join(std::string_view op);
  // Replaces the last `n` operands by one: `name`, "(", those operands in order separated by
  // ",", ")". With `n` = 0 pushes `name` "()". False, and nothing changed, when the stack holds
  // fewer than `n` operands.
  bool call(std::string_view name, std::size_t n);

  // Starts a nested formula (the tokens of a PtgMemFunc): until `end_nested`, the operations
  // see only the operands pushed after this call, and text that stands before all of them
  // belongs to the nested formula. Nesting is kept on the heap, so it may go as deep as the
  // tokens allow.
  void begin_nested();
  // Ends the innermost nested formula, which becomes one operand of the formula around it.
  // False, and nothing changed, when it does not hold exactly one operand.
  bool end_nested();

  // The text: what stands before every operand, then each operand in stack order (a
  // well-formed formula leaves exactly one).
  std::string text() const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A range of `text_`, and the next piece of its chain.
  struct Piece {
    std::size_t begin, end, next;
  };
  // The first and the last piece of a chain; both kNone for an empty one.
  struct Chain {
    std::size_t first = kNone, last = kNone;
  };

  // A nested formula: where its operands begin, and the text before every operand of the
  // formula around it, put aside while the nested one has its own.
  struct Nested {
    std::size_t base;
    Chain outer_loose;
  };

  std::size_t base() const { return nested_.empty() ? 0 : nested_.back().base; }

  // A chain of the text written to `text_` from `begin` on (none when nothing was written).
  Chain chain_of(std::size_t begin);
  Chain chain_of_text(std::string_view text);
  Chain concat(Chain left, Chain right);
  void append_chain(Chain chain, std::string& out) const;

  std::string text_;           // every piece's bytes, in the order they were written
  std::vector<Piece> pieces_;  // each piece belongs to exactly one chain
  std::vector<Chain> operands_;
  Chain loose_;  // the text that stands before every operand (of the innermost formula)
  std::vector<Nested> nested_;
};

}  // namespace workbook_reader::formula
