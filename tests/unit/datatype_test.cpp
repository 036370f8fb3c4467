/*
 * Checks the text forms, typed accessors and equality of DataType, the dense block that Range
 * builds from loose cells, and the column letters written by push_column. Cells enter from_sparse
 * as a row and column position with a value, and are read back through start, end, inner and get.
 * A block too large for its cells comes back as an error that carries both extents and the cell
 * count. The tests share no state.
 */
#include "workbook_reader/datatype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace workbook_reader {
namespace {

using Cells = std::vector<Cell<DataType>>;

TEST(DataType, DisplayForms) {
  // Floats are written without an exponent: 1e21 gives 22 digits and 1.5e-7 gives 0.00000015. A
  // whole float drops its decimal point, so 3.0 displays just as the integer 3 would.
  struct Case {
    DataType value;
    std::string text;
  } cases[] = {
      {DataType(), ""},
      {DataType(std::int64_t{-42}), "-42"},
      {DataType(3.0), "3"},
      {DataType(0.1), "0.1"},
      {DataType(1e21), "1000000000000000000000"},
      {DataType(1.5e-7), "0.00000015"},
      {DataType(std::nan("")), "NaN"},
      {DataType(std::numeric_limits<double>::infinity()), "inf"},
      {DataType(-std::numeric_limits<double>::infinity()), "-inf"},
      {DataType::date_time(45000.25), "45000.25"},
      {DataType("text"), "text"},
      {DataType(true), "true"},
      {DataType(false), "false"},
      {DataType(CellErrorType::Ref), "#REF!"},
      {DataType(CellErrorType::GettingData), "#DATA!"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.display(), c.text);
  // The shortest text reads back to the very same value.
  EXPECT_EQ(std::stod(format_float(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(DataType, TestsAccessorsAndComparisons) {
  const DataType i(7), f(7.0), s("7"), b(true), e;
  EXPECT_TRUE(i.is_int() && f.is_float() && s.is_string() && b.is_bool() && e.is_empty());
  EXPECT_EQ(i.get_int(), 7);
  EXPECT_EQ(f.get_int(), std::nullopt);  // no conversion between variants
  EXPECT_EQ(s.get_string(), "7");
  EXPECT_EQ(b.get_bool(), true);
  EXPECT_TRUE(i == 7);
  // A literal is compared only with the variant of its own type, so the float 7.0 differs from the
  // int 7 though both display as "7".
  EXPECT_FALSE(f == 7);
  EXPECT_TRUE(f == 7.0);
  EXPECT_FALSE(i == 7.0);
  EXPECT_TRUE(s == "7");
  EXPECT_TRUE(b == true);
  EXPECT_FALSE(DataType::date_time(2.0) == 2.0);
  EXPECT_FALSE(DataType(std::nan("")) == DataType(std::nan("")));
  EXPECT_EQ(DataType(), DataType());
  // Fixes the place of the error alternative in the variant: reordering the alternatives fails
  // here.
  EXPECT_EQ(static_cast<int>(DataType(CellErrorType::NA).value().index()), 5);
}

TEST(Range, FromSparsePlacesCellsInTheBlock) {
  auto range = Range<DataType>::from_sparse(Cells{{{2, 5}, DataType(1)}, {{4, 1}, DataType(2)}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->start(), CellPos(2, 1));
  EXPECT_EQ(range->end(), CellPos(4, 5));
  // Rows 2 to 4 and columns 1 to 5 make 3 * 5 = 15 values, stored row by row. Cell (2, 5) lands at
  // 0 * 5 + 4 = 4 and cell (4, 1) at 2 * 5 + 0 = 10.
  ASSERT_EQ(range->inner().size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 4)
      EXPECT_EQ(range->inner()[i], 1);
    else if (i == 10)
      EXPECT_EQ(range->inner()[i], 2);
    else
      EXPECT_TRUE(range->inner()[i].is_empty()) << i;
  }
  EXPECT_EQ(*range->get({4, 1}), 2);
  EXPECT_EQ(range->get({5, 1}), nullptr);
}

TEST(Range, LaterCellWinsAndRowsOutOfOrderKeepEveryCell) {
  auto same = Range<std::string>::from_sparse(
      {{{0, 0}, std::string("first")}, {{0, 0}, std::string("second")}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->inner(), std::vector<std::string>{"second"});

  // Rows not in ascending order: the bounds are the minimum and maximum, no cell is lost.
  auto unordered = Range<DataType>::from_sparse(
      Cells{{{5, 0}, DataType("mid")}, {{9, 1}, DataType("last")}, {{1, 0}, DataType("top")}});
  ASSERT_TRUE(unordered);
  EXPECT_EQ(unordered->start(), CellPos(1, 0));
  EXPECT_EQ(unordered->end(), CellPos(9, 1));
  EXPECT_EQ(*unordered->get({1, 0}), "top");
  EXPECT_EQ(*unordered->get({9, 1}), "last");
}

TEST(Range, EmptyAndSingleCellShareBoundsButNotSize) {
  auto empty = Range<DataType>::from_sparse({});
  auto single = Range<DataType>::from_sparse(Cells{{{0, 0}, DataType(1.5)}});
  ASSERT_TRUE(empty && single);
  // Both report (0, 0) as start and end, so only the size of inner tells an empty range from one
  // cell at the origin.
  EXPECT_EQ(empty->start(), single->start());
  EXPECT_EQ(empty->end(), single->end());
  EXPECT_EQ(empty->inner().size(), 0u);
  EXPECT_EQ(single->inner().size(), 1u);
}

TEST(Range, RefusesABlockFarBeyondItsCells) {
  // Two cells at opposite corners of the widest address space: 2^64 values are never made.
  auto corners = Range<DataType>::from_sparse(
      Cells{{{0, 0}, DataType(1)}, {{UINT32_MAX, UINT32_MAX}, DataType(2)}});
  ASSERT_FALSE(corners);
  // Each extent is UINT32_MAX + 1, which needs 64 bits, and their product 2^64 would wrap to 0
  // even there, so a limit check on the plain product would let this block through.
  EXPECT_EQ(corners.error(), (RangeTooLarge{std::uint64_t{1} << 32, std::uint64_t{1} << 32, 2}));
  EXPECT_EQ(
      Range<DataType>::from_sparse(Cells{{{0, 0}, DataType(1)}, {{1048575, 16383}, DataType(2)}})
          .error()
          .display(),
      "A range of 1048576 rows by 16384 columns is too large for its 2 cells");
  // A sparse but ordinary sheet is built: a million values for two cells is allowed.
  EXPECT_TRUE(
      Range<DataType>::from_sparse(Cells{{{0, 0}, DataType(1)}, {{1023, 1023}, DataType(2)}}));
  // So is the whole extent of a legacy sheet with two cells, for values and for formula texts
  // (the legacy reader's tests build one).
  EXPECT_GE(max_block_values<DataType>(2), std::uint64_t{65536} * 256);
  EXPECT_GE(max_block_values<std::string>(2), std::uint64_t{65536} * 256);
}

TEST(PushColumn, WritesBijectiveBase26) {
  // The cases sit where the letter count changes: 26 one-letter and 676 two-letter names make 702,
  // so column 702 is the first with three. UINT32_MAX guards against adding one in 32 bits, which
  // would wrap to 0.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "A"},     {25, "Z"},      {26, "AA"},
      {51, "AZ"},   {52, "BA"},     {701, "ZZ"},
      {702, "AAA"}, {16383, "XFD"}, {UINT32_MAX, "MWLQKWV"}};
  for (const auto& [column, letters] : cases) {
    // The leading "$" shows that push_column appends and keeps the text already there.
    std::string out = "$";
    push_column(column, out);
    EXPECT_EQ(out, std::string("$") + letters) << column;
  }
}

}  // namespace
}  // namespace workbook_reader
