/*
 * Builds a formula's text by appending each new string to one buffer and recording the reading
 * order as linked pieces. The operations make chains of new text, link them to the chains on the
 * stack and store the result back; `text` follows the links at the end. Links are indices, so they
 * survive growth of the vectors. Linking changes `next` in place, so a chain must not be used
 * twice.
 */
#include "formula/operand_stack.h"

namespace workbook_reader::formula {

void OperandStack::clear() {
  text_.clear();
  pieces_.clear();
  operands_.clear();
  loose_ = {};
  nested_.clear();
}

void OperandStack::reserve(std::size_t token_bytes) {
  // Most tokens write about as many bytes as they occupy, and make a piece or two.
  text_.reserve(token_bytes);
  pieces_.reserve(token_bytes / 2);
}

// Covers everything from `begin` to the buffer's end, so it must run before any other text is
// written.
OperandStack::Chain OperandStack::chain_of(std::size_t begin) {
  if (text_.size() == begin) return {};
  pieces_.push_back({begin, text_.size(), kNone});
  return {pieces_.size() - 1, pieces_.size() - 1};
}

OperandStack::Chain OperandStack::chain_of_text(std::string_view text) {
  const std::size_t begin = text_.size();
  text_.append(text);
  return chain_of(begin);
}

OperandStack::Chain OperandStack::concat(Chain left, Chain right) {
  if (left.first == kNone) return right;
  if (right.first == kNone) return left;
  // Takes constant time, whatever the lengths. When "-" is put before a first operand A1, the
  // buffer holds "A1-", but piece 1 links to piece 0 and the chain reads "-A1".
  pieces_[left.last].next = right.first;
  return {left.first, right.last};
}

void OperandStack::push(std::string_view text) { operands_.push_back(chain_of_text(text)); }

void OperandStack::append(std::string_view text) {
  Chain& target = size() == 0 ? loose_ : operands_.back();
  target = concat(target, chain_of_text(text));
}

bool OperandStack::prepend(std::string_view text) {
  if (size() == 0) return false;
  operands_.back() = concat(chain_of_text(text), operands_.back());
  return true;
}

bool OperandStack::wrap(std::string_view open, std::string_view close) {
  if (size() == 0) return false;
  const Chain inner = concat(chain_of_text(open), operands_.back());
  operands_.back() = concat(inner, chain_of_text(close));
  return true;
}

bool OperandStack::join(std::string_view op) {
  if (size() == 0) return false;
  // Copied before the pop, which destroys the original.
  const Chain right = operands_.back();
  operands_.pop_back();
  Chain& left = size() == 0 ? loose_ : operands_.back();
  left = concat(concat(left, chain_of_text(op)), right);
  return true;
}

bool OperandStack::call(std::string_view name, std::size_t n) {
  // Checked before any text is written, so a failure leaves the buffer as it was. `size()` also
  // keeps a nested call from taking outer operands.
  if (size() < n) return false;
  const std::size_t first = operands_.size() - n;
  Chain result = chain_of_text(name);
  result = concat(result, chain_of_text(n == 0 ? "()" : "("));
  for (std::size_t i = first; i < operands_.size(); ++i) {
    if (i != first) result = concat(result, chain_of_text(","));
    result = concat(result, operands_[i]);
  }
  if (n != 0) result = concat(result, chain_of_text(")"));
  operands_.resize(first);
  operands_.push_back(result);
  return true;
}

void OperandStack::begin_nested() {
  nested_.push_back({operands_.size(), loose_});
  loose_ = {};
}

bool OperandStack::end_nested() {
  if (nested_.empty() || size() != 1) return false;
  // The operand already sits where the outer formula's next one belongs, so it only needs its
  // leading text linked on, before `loose_` is restored.
  operands_.back() = concat(loose_, operands_.back());
  loose_ = nested_.back().outer_loose;
  nested_.pop_back();
  return true;
}

void OperandStack::append_chain(Chain chain, std::string& out) const {
  for (std::size_t piece = chain.first; piece != kNone; piece = pieces_[piece].next)
    out.append(text_, pieces_[piece].begin, pieces_[piece].end - pieces_[piece].begin);
}

std::string OperandStack::text() const {
  std::string out;
  out.reserve(text_.size());  // every piece is in one chain: the text is at most this long
  append_chain(loose_, out);
  for (const Chain& operand : operands_) append_chain(operand, out);
  return out;
}

}  // namespace workbook_reader::formula
