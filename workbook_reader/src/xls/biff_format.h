// BIFF8 record layout, record types and string flags read by the legacy workbook reader
// ([MS-XLS]). The formula token codes, which the binary workbook shares, are in formula/tokens.h.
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

}  // namespace workbook_reader::biff
