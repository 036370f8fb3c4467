#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "formula/functions.h"
#include "formula/operand_stack.h"
#include "formula/operators.h"

namespace workbook_reader::formula {
namespace {

TEST(Operators, BinaryOperatorTexts) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x03, "+"}, {0x04, "-"},  {0x05, "*"},  {0x06, "/"}, {0x07, "^"},
      {0x08, "&"}, {0x09, "<"},  {0x0A, "<="}, {0x0B, "="}, {0x0C, ">="},
      {0x0D, ">"}, {0x0E, "<>"}, {0x0F, " "},  {0x10, ","}, {0x11, ":"},
  };
  for (const auto& [ptg, text] : cases) EXPECT_EQ(binary_operator_text(ptg), text) << int{ptg};
  for (const std::uint8_t other : {0x00, 0x02, 0x12, 0x15, 0x16, 0x43, 0xFF})
    EXPECT_FALSE(binary_operator_text(other)) << int{other};
}

// A token stream of operands (their texts) and operator tokens, applied in order.
using Step = std::variant<const char*, std::uint8_t>;

struct Rendered {
  std::string text;
  std::size_t size;
  Applied last;
};

Rendered render(std::initializer_list<Step> steps) {
  OperandStack stack;
  Applied last = Applied::Done;
  for (const Step& step : steps) {
    if (const auto* text = std::get_if<const char*>(&step))
      stack.push(*text);
    else
      last = apply_operator(std::get<std::uint8_t>(step), stack);
  }
  return {stack.text(), stack.size(), last};
}

TEST(Operators, AppliedToTheOperandStack) {
  const std::uint8_t add = 0x03, sub = 0x04, mul = 0x05, ge = 0x0C, gt = 0x0D, isect = 0x0F,
                     union_ = 0x10, range = 0x11, uplus = 0x12, uminus = 0x13, percent = 0x14,
                     paren = 0x15;
  struct Case {
    const char* name;
    Rendered got;
    std::string text;
    std::size_t size;
  } cases[] = {
      {"sum", render({"1", "2", add}), "1+2", 1},
      {"parenthesised", render({"1", "2", add, paren}), "(1+2)", 1},
      {"then percent", render({"1", "2", add, paren, percent}), "(1+2)%", 1},
      {"comparisons", render({"1", "2", ge, "3", gt}), "1>=2>3", 1},
      {"right operand nests", render({"A1", "B1", "C1", mul, add}), "A1+B1*C1", 1},
      {"signs before the last operand", render({"1", "2", uminus, uplus, add}), "1++-2", 1},
      {"union and intersection", render({"A1", "B1", union_, "C1", isect}), "A1,B1 C1", 1},
      {"empty operands", render({"", "", range, uminus}), "-:", 1},
      // With a single operand a binary operator leaves the stack empty; its text stands before
      // the operands that follow.
      {"lone operand", render({"1", add}), "+1", 0},
      {"lone operand, then more", render({"1", add, "2", "3", sub}), "+12-3", 1},
      {"percent on an empty stack", render({percent, "1"}), "%1", 1},
      {"two operands left", render({"1", "2"}), "12", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.last, Applied::Done) << c.name;
    EXPECT_EQ(c.got.text, c.text) << c.name;
    EXPECT_EQ(c.got.size, c.size) << c.name;
  }
}

TEST(Operators, TooFewOperandsAndOtherTokens) {
  for (const std::uint8_t ptg : {0x03, 0x11, 0x12, 0x13, 0x15}) {
    const Rendered got = render({ptg});
    EXPECT_EQ(got.last, Applied::TooFewOperands) << int{ptg};
    EXPECT_EQ(got.text, "") << int{ptg};
  }
  for (const std::uint8_t ptg : {0x00, 0x01, 0x02, 0x16, 0x1E, 0x43})
    EXPECT_EQ(render({"1", ptg}).last, Applied::NotAnOperator) << int{ptg};
  EXPECT_EQ(render({"1", std::uint8_t{0x16}}).text, "1");
}

TEST(OperandStack, Calls) {
  OperandStack stack;
  stack.push("1");
  stack.push("2");
  ASSERT_TRUE(stack.call("SUM", 2));
  EXPECT_EQ(stack.text(), "SUM(1,2)");
  ASSERT_TRUE(stack.call("PI", 0));  // no argument: pushed
  EXPECT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack.text(), "SUM(1,2)PI()");
  EXPECT_FALSE(stack.call("IF", 3));  // too few: nothing changes
  EXPECT_EQ(stack.text(), "SUM(1,2)PI()");
  ASSERT_TRUE(stack.call("IF", 2));
  EXPECT_EQ(stack.text(), "IF(SUM(1,2),PI())");

  // Arguments that were signed, wrapped and left empty, below an operand that is not taken.
  OperandStack nested;
  nested.push("x");
  nested.push("A1");
  ASSERT_TRUE(nested.wrap("SUM(", ")"));
  ASSERT_TRUE(nested.prepend("-"));
  nested.push("");
  nested.push_written([](std::string& out) { out += "$B$2"; });
  ASSERT_TRUE(nested.call("IF", 3));
  EXPECT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested.text(), "xIF(-SUM(A1),,$B$2)");
  nested.append("%");
  EXPECT_EQ(nested.text(), "xIF(-SUM(A1),,$B$2)%");
}

// A nested formula sees only its own operands and has its own text before them; it ends as one
// operand of the formula around it.
TEST(OperandStack, NestedFormulas) {
  OperandStack stack;
  EXPECT_FALSE(stack.end_nested());  // none open
  stack.push("a");
  stack.begin_nested();
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_FALSE(stack.wrap("(", ")"));
  EXPECT_FALSE(stack.end_nested());  // no operand
  stack.push("1");
  ASSERT_TRUE(stack.join("+"));  // a lone operand joins the nested formula's own loose text
  EXPECT_EQ(stack.size(), 0u);
  stack.push("2");
  stack.push("3");
  EXPECT_FALSE(stack.end_nested());  // two operands: nothing changes
  ASSERT_TRUE(stack.join("*"));
  ASSERT_TRUE(stack.end_nested());
  EXPECT_EQ(stack.size(), 2u);
  ASSERT_TRUE(stack.call("F", 2));
  EXPECT_EQ(stack.text(), "F(a,+12*3)");
  stack.begin_nested();
  stack.clear();  // also drops what was open
  stack.push("b");
  EXPECT_FALSE(stack.end_nested());
  EXPECT_EQ(stack.text(), "b");
}

TEST(OperandStack, ClearStartsAFreshFormula) {
  OperandStack stack;
  stack.push("1");
  stack.push("2");
  apply_operator(0x03, stack);
  apply_operator(0x03, stack);  // a lone operand: text before every operand
  stack.clear();
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_EQ(stack.text(), "");
  stack.push("3");
  EXPECT_EQ(stack.text(), "3");
}

// Signs, parentheses and one-argument calls a million levels deep, and a long chain of
// right-nested operators: each step links pieces, so the whole renders in linear time (an
// implementation that moves the operand's text at each level needs hours for this).
TEST(OperandStack, DeepNestingRendersInLinearTime) {
  constexpr std::size_t kDepth = 1'000'000;
  const auto start = std::chrono::steady_clock::now();
  OperandStack stack;
  stack.reserve(3 * kDepth);
  stack.push("x");
  for (std::size_t i = 0; i < kDepth; ++i) {
    if (i % 3 == 0) stack.wrap("(", ")");
    if (i % 3 == 1) stack.prepend("-");
    if (i % 3 == 2) stack.call("F", 1);
  }
  const std::string text = stack.text();

  OperandStack chain;
  for (std::size_t i = 0; i < kDepth; ++i) chain.push("1");
  for (std::size_t i = 1; i < kDepth; ++i) chain.join("+");
  const std::string sum = chain.text();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  const std::size_t third = kDepth / 3;
  EXPECT_EQ(text.size(), 1 + 2 * (third + 1) + third + 3 * third);
  EXPECT_EQ(text.substr(0, 8), "(F(-(F(-");  // the last step wraps
  EXPECT_EQ(text.substr(text.size() - 4), "))))");
  EXPECT_EQ(sum.size(), 2 * kDepth - 1);
  EXPECT_EQ(sum.substr(0, 5), "1+1+1");
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(Functions, NamesAndArgumentCounts) {
  struct Case {
    std::uint16_t index;
    const char* name;
    std::uint8_t args;
  } cases[] = {
      {0, "COUNT", 255},
      {1, "IF", 3},
      {2, "ISNA", 1},
      {4, "SUM", 255},
      {10, "NA", 0},
      {11, "NPV", 254},
      {19, "PI", 0},
      {27, "ROUND", 2},
      {29, "INDEX", 4},
      {36, "AND", 255},
      {64, "MATCH", 3},
      {100, "CHOOSE", 255},
      {102, "VLOOKUP", 4},
      {148, "INDIRECT", 2},
      {202, "", 0},
      {255, "User", 255},
      {336, "CONCATENATE", 255},
      {358, "GETPIVOTDATA", 128},
      {368, "BAHTTEXT", 1},
      {449, "EDATE", 2},
      {480, "IFERROR", 2},
      {481, "COUNTIFS", 128},
      {482, "SUMIFS", 129},
      {483, "AVERAGEIF", 3},
      {484, "AVERAGEIFS", 129},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(function_name(c.index), c.name) << c.index;
    EXPECT_EQ(function_arg_count(c.index), c.args) << c.index;
  }
  for (const std::uint16_t unassigned : {202, 203, 217, 218, 249, 250, 333})
    EXPECT_EQ(function_name(unassigned), "") << unassigned;
  for (const std::uint16_t beyond : {485, 486, 0xFFFF}) {
    EXPECT_FALSE(function_name(beyond)) << beyond;
    EXPECT_FALSE(function_arg_count(beyond)) << beyond;
  }
  std::size_t named = 0;
  for (std::uint16_t i = 0; i < kFunctionCount; ++i) named += !function_name(i)->empty();
  EXPECT_EQ(named, kFunctionCount - 7);
}

}  // namespace
}  // namespace workbook_reader::formula
