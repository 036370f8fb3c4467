// BIFF8 record layout, record types, string flags and formula token codes read by the legacy
// workbook reader ([MS-XLS]).
#pragma once

#include <cstddef>
#include <cstdint>

namespace workbook_reader::biff {

// Every record starts with its type and the length of its data, 16 bits each.
inline constexpr std::size_t kRecordHeaderSize = 4;

// Record types.
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kProtect = 0x0012;
inline constexpr std::uint16_t kExternSheet = 0x0017;
inline constexpr std::uint16_t kLbl = 0x0018;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kBoundSheet8 = 0x0085;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kTabId = 0x013D;
inline constexpr std::uint16_t kSupBook = 0x01AE;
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

}  // namespace workbook_reader::biff
