// Constants of the binary workbook format ([MS-XLSB]): record types the reader meets, the
// record header's variable-length fields, and the field offsets of the records it reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace workbook_reader::xlsb {

// Record header: the type in one or two bytes, the size in one to four, 7 bits per byte, least
// significant group first; bit 7 asks for another byte.
inline constexpr std::uint8_t kMoreBytes = 0x80;
inline constexpr std::uint8_t kSevenBits = 0x7F;
inline constexpr int kMaxTypeBytes = 2;
inline constexpr int kMaxSizeBytes = 4;

// Record types of the workbook part.
inline constexpr std::uint16_t kBrtName = 0x0027;
inline constexpr std::uint16_t kBrtACBegin = 0x0025;
inline constexpr std::uint16_t kBrtACEnd = 0x0026;
inline constexpr std::uint16_t kBrtFileVersion = 0x0080;
inline constexpr std::uint16_t kBrtBeginBook = 0x0083;
inline constexpr std::uint16_t kBrtEndBook = 0x0084;
inline constexpr std::uint16_t kBrtBeginBookViews = 0x0087;
inline constexpr std::uint16_t kBrtEndBookViews = 0x0088;
inline constexpr std::uint16_t kBrtBeginBundleShs = 0x008F;
inline constexpr std::uint16_t kBrtEndBundleShs = 0x0090;
inline constexpr std::uint16_t kBrtWbProp = 0x0099;
inline constexpr std::uint16_t kBrtBundleSh = 0x009C;
inline constexpr std::uint16_t kBrtCalcProp = 0x009D;
inline constexpr std::uint16_t kBrtExternSheet = 0x016A;
inline constexpr std::uint16_t kBrtFileRecover = 0x0224;
inline constexpr std::uint16_t kBrtBeginFileVersionExt = 0x02A4;  // ends with kBrtFileRecover
inline constexpr std::uint16_t kBrtBeginAbsPath = 0x02A5;
inline constexpr std::uint16_t kBrtEndAbsPath = 0x0216;

// Record types of the shared-string part.
inline constexpr std::uint16_t kBrtSSTItem = 0x0013;
inline constexpr std::uint16_t kBrtFRTBegin = 0x0023;
inline constexpr std::uint16_t kBrtFRTEnd = 0x0024;
inline constexpr std::uint16_t kBrtBeginSst = 0x009F;

// The records after the defined names that end their list, whichever a writer puts first:
// BrtEndBook, the calculation and OLE-size properties, the web-publishing and function-group
// lists, the file-sharing and workbook-protection records.
inline constexpr std::uint16_t kEndOfNames[] = {0x0084, 0x009A, 0x009B, 0x009D, 0x0180,
                                                0x018D, 0x0225, 0x0229, 0x0252};

// Field offsets.
inline constexpr std::size_t kSstUniqueCount = 4;      // BrtBeginSst: cstUnique
inline constexpr std::size_t kSstItemText = 1;         // BrtSSTItem: after the flags byte
inline constexpr std::size_t kBundleShRelId = 8;       // BrtBundleSh: after hsState and iTabID
inline constexpr std::size_t kNameText = 9;            // BrtName: after flags, chKey and itab
inline constexpr std::size_t kExternSheetEntry = 12;   // XTI: iSupBook, itabFirst, itabLast
inline constexpr std::uint32_t kNoRelId = 0xFFFFFFFF;  // a nullable wide string's null

// First sheet index of an external sheet entry that names no sheet of this workbook.
inline constexpr std::int32_t kThisWorkbook = -2;
inline constexpr std::int32_t kInvalidWorkSheet = -1;

}  // namespace workbook_reader::xlsb
