// BIFF8 record layout, record types, string flags and formula token codes read by the legacy
// workbook reader ([MS-XLS]).
#pragma once

#include <cstddef>
#include <cstdint>

namespace workbook_reader::biff {

// Every record starts with its type and the length of its data, 16 bits each.
inline constexpr std::size_t kRecordHeaderSize = 4;

// Record types.
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kProtect = 0x0012;
inline constexpr std::uint16_t kExternSheet = 0x0017;
inline constexpr std::uint16_t kLbl = 0x0018;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet8 = 0x0085;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kTabId = 0x013D;
inline constexpr std::uint16_t kSupBook = 0x01AE;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kBof = 0x0809;

// SupBook character counts that mark something other than a path.
inline constexpr std::uint16_t kSupBookSelf = 0x0401;   // the workbook's references to itself
inline constexpr std::uint16_t kSupBookAddIn = 0x3A01;  // add-in functions
inline constexpr std::uint16_t kMaxVirtualPath = 255;

// String flags: bit 0 of every string's flag byte, and the optional parts of a rich extended
// string (XLUnicodeRichExtendedString).
inline constexpr std::uint8_t kHighByte = 0x01;
inline constexpr std::uint8_t kExtSt = 0x04;
inline constexpr std::uint8_t kRichSt = 0x08;
inline constexpr std::size_t kFormatRunSize = 4;

// First tokens of a defined name's formula, in their reference, value and array classes.
inline constexpr std::uint8_t kPtgRef3d[] = {0x3A, 0x5A, 0x7A};
inline constexpr std::uint8_t kPtgArea3d[] = {0x3B, 0x5B, 0x7B};
inline constexpr std::uint8_t kPtgRefErr3d[] = {0x3C, 0x5C, 0x7C, 0x3D, 0x5D, 0x7D};

// Cell records: row and column stand first in each; the parsed formula of a Formula record
// starts after its cached value and flags.
inline constexpr std::size_t kFormulaTokensAt = 20;
// RkNumber: bit 0 says the value was multiplied by 100, bit 1 that the upper 30 bits are an
// integer.
inline constexpr std::uint32_t kRkX100 = 0x01;
inline constexpr std::uint32_t kRkInt = 0x02;
// BoolErr: the flag that tells an error value from a boolean.
inline constexpr std::uint8_t kBoolErrIsError = 0x01;

// Formula tokens below 0x20, which have one form each (the operators are in formula/operators.h).
inline constexpr std::uint8_t kPtgExp = 0x01;
inline constexpr std::uint8_t kPtgMissArg = 0x16;
inline constexpr std::uint8_t kPtgStr = 0x17;
inline constexpr std::uint8_t kPtgExtend = 0x18;
inline constexpr std::uint8_t kPtgAttr = 0x19;
inline constexpr std::uint8_t kPtgErr = 0x1C;
inline constexpr std::uint8_t kPtgBool = 0x1D;
inline constexpr std::uint8_t kPtgInt = 0x1E;
inline constexpr std::uint8_t kPtgNum = 0x1F;
// Formula tokens from 0x20 to 0x3F in their reference class; the same token in the value and
// array classes adds 0x20 and 0x40.
inline constexpr std::uint8_t kPtgArray = 0x20;
inline constexpr std::uint8_t kPtgFunc = 0x21;
inline constexpr std::uint8_t kPtgFuncVar = 0x22;
inline constexpr std::uint8_t kPtgName = 0x23;
inline constexpr std::uint8_t kPtgRef = 0x24;
inline constexpr std::uint8_t kPtgArea = 0x25;
inline constexpr std::uint8_t kPtgRefErr = 0x2A;
inline constexpr std::uint8_t kPtgAreaErr = 0x2B;
inline constexpr std::uint8_t kPtgRef3dBase = 0x3A;
inline constexpr std::uint8_t kPtgArea3dBase = 0x3B;
inline constexpr std::uint8_t kPtgRefErr3dBase = 0x3C;
inline constexpr std::uint8_t kPtgAreaErr3dBase = 0x3D;
// The first token code that no class holds.
inline constexpr std::uint8_t kPtgClassEnd = 0x7E;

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

// PtgRef's column field: the column in the low 14 bits, then the relative flags.
inline constexpr std::uint16_t kColumnMask = 0x3FFF;
inline constexpr std::uint16_t kColumnRelative = 0x4000;
inline constexpr std::uint16_t kRowRelative = 0x8000;

}  // namespace workbook_reader::biff
