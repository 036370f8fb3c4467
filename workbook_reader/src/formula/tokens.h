// The formula token codes that the legacy workbook's parsed expressions ([MS-XLS]) and the
// binary workbook's ([MS-XLSB]) share. The operators are in operators.h. The tokens' fields
// differ here and there between the formats (rows are 16 bits in one and 32 in the other); the
// codes do not.
#pragma once

#include <cstdint>

namespace workbook_reader::formula {

// Tokens below 0x20, which have one form each.
inline constexpr std::uint8_t kPtgExp = 0x01;
inline constexpr std::uint8_t kPtgMissArg = 0x16;
inline constexpr std::uint8_t kPtgStr = 0x17;
inline constexpr std::uint8_t kPtgExtend = 0x18;
inline constexpr std::uint8_t kPtgAttr = 0x19;
inline constexpr std::uint8_t kPtgErr = 0x1C;
inline constexpr std::uint8_t kPtgBool = 0x1D;
inline constexpr std::uint8_t kPtgInt = 0x1E;
inline constexpr std::uint8_t kPtgNum = 0x1F;
// Tokens from 0x20 to 0x3F in their reference class; the same token in the value and array
// classes adds 0x20 and 0x40.
inline constexpr std::uint8_t kPtgArray = 0x20;
inline constexpr std::uint8_t kPtgFunc = 0x21;
inline constexpr std::uint8_t kPtgFuncVar = 0x22;
inline constexpr std::uint8_t kPtgName = 0x23;
inline constexpr std::uint8_t kPtgRef = 0x24;
inline constexpr std::uint8_t kPtgArea = 0x25;
inline constexpr std::uint8_t kPtgMemFunc = 0x29;
inline constexpr std::uint8_t kPtgRefErr = 0x2A;
inline constexpr std::uint8_t kPtgAreaErr = 0x2B;
inline constexpr std::uint8_t kPtgNameX = 0x39;
inline constexpr std::uint8_t kPtgRef3d = 0x3A;
inline constexpr std::uint8_t kPtgArea3d = 0x3B;
inline constexpr std::uint8_t kPtgRefErr3d = 0x3C;
inline constexpr std::uint8_t kPtgAreaErr3d = 0x3D;
// The first token code that no class holds.
inline constexpr std::uint8_t kPtgClassEnd = 0x7E;

// The reference-class form of a token below kPtgClassEnd (the forms from 0x20 up come in three
// classes).
constexpr std::uint8_t class_base(std::uint8_t ptg) {
  return ptg < kPtgArray ? ptg : static_cast<std::uint8_t>(kPtgArray | (ptg & 0x1F));
}

// PtgAttr attributes.
inline constexpr std::uint8_t kAttrSemi = 0x01;
inline constexpr std::uint8_t kAttrIf = 0x02;
inline constexpr std::uint8_t kAttrChoose = 0x04;
inline constexpr std::uint8_t kAttrGoto = 0x08;
inline constexpr std::uint8_t kAttrSum = 0x10;
inline constexpr std::uint8_t kAttrBaxcel = 0x20;
inline constexpr std::uint8_t kAttrBaxcelVolatile = 0x21;
inline constexpr std::uint8_t kAttrSpace = 0x40;
inline constexpr std::uint8_t kAttrSpaceVolatile = 0x41;
// The jump of an IFERROR, which only the binary workbook format has.
inline constexpr std::uint8_t kAttrIfError = 0x80;

// A reference's column field: the column in the low 14 bits, then the relative flags.
inline constexpr std::uint16_t kColumnMask = 0x3FFF;
inline constexpr std::uint16_t kColumnRelative = 0x4000;
inline constexpr std::uint16_t kRowRelative = 0x8000;

}  // namespace workbook_reader::formula
