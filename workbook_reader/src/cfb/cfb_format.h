// Signature, sizes, special sector numbers and field offsets of the Compound File Binary format
// ([MS-CFB] 2.2 to 2.6), named after the format's fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace workbook_reader::cfb {

// The header's first 8 bytes, D0 CF 11 E0 A1 B1 1A E1, read as a little-endian 64-bit value.
inline constexpr std::uint64_t kHeaderSignature = 0xE11AB1A1E011CFD0;
inline constexpr std::size_t kHeaderSize = 512;

// Header fields: byte offsets from the start of the file ([MS-CFB] 2.2).
namespace header_field {
inline constexpr std::size_t kSignature = 0;                      // 8 bytes
inline constexpr std::size_t kClsid = 8;                          // 16 bytes
inline constexpr std::size_t kMinorVersion = 24;                  // u16
inline constexpr std::size_t kMajorVersion = 26;                  // u16
inline constexpr std::size_t kByteOrder = 28;                     // u16
inline constexpr std::size_t kSectorShift = 30;                   // u16
inline constexpr std::size_t kMiniSectorShift = 32;               // u16, then 6 reserved bytes
inline constexpr std::size_t kNumberOfDirectorySectors = 40;      // u32
inline constexpr std::size_t kNumberOfFatSectors = 44;            // u32
inline constexpr std::size_t kFirstDirectorySectorLocation = 48;  // u32
inline constexpr std::size_t kTransactionSignatureNumber = 52;    // u32
inline constexpr std::size_t kMiniStreamCutoffSize = 56;          // u32
inline constexpr std::size_t kFirstMiniFatSectorLocation = 60;    // u32
inline constexpr std::size_t kNumberOfMiniFatSectors = 64;        // u32
inline constexpr std::size_t kFirstDifatSectorLocation = 68;      // u32
inline constexpr std::size_t kNumberOfDifatSectors = 72;          // u32
inline constexpr std::size_t kDifat = 76;                         // 109 x u32
}  // namespace header_field

// The DIFAT entries the header holds itself; further ones stand in DIFAT sectors.
inline constexpr std::size_t kHeaderDifatEntries = 109;

// Sector shift values: sectors of 2^shift bytes. Version 3 files use 512-byte sectors, version 4
// files 4096-byte ones, whose first sector the header fills alone.
inline constexpr std::uint16_t kSectorShift512 = 0x0009;
inline constexpr std::uint16_t kSectorShift4096 = 0x000C;
inline constexpr std::uint16_t kMiniSectorShift = 0x0006;
inline constexpr std::size_t kMiniSectorSize = 64;
// Streams below this size live in the mini stream. Fixed by the format; the header's own
// field is not read.
inline constexpr std::uint64_t kMiniStreamCutoffSize = 4096;
inline constexpr std::uint16_t kMajorVersion3 = 3;

// Special sector numbers ([MS-CFB] 2.1): values from kMaxRegSect up are not sector locations.
inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;  // a DIFAT sector, in the FAT
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;  // a FAT sector, in the FAT
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;

// Allocation tables (FAT, DIFAT and mini FAT sectors) are arrays of 32-bit sector numbers.
inline constexpr std::size_t kSectorNumberSize = 4;

inline constexpr std::size_t kDirectoryEntrySize = 128;

// Directory entry fields: byte offsets in one 128-byte entry ([MS-CFB] 2.6.1).
namespace entry_field {
inline constexpr std::size_t kDirectoryEntryName = 0;  // 64 bytes of UTF-16LE, NUL-terminated
inline constexpr std::size_t kDirectoryEntryNameSize = 64;
inline constexpr std::size_t kDirectoryEntryNameLength = 64;  // u16
inline constexpr std::size_t kObjectType = 66;                // u8
inline constexpr std::size_t kColorFlag = 67;                 // u8
inline constexpr std::size_t kLeftSiblingId = 68;             // u32
inline constexpr std::size_t kRightSiblingId = 72;            // u32
inline constexpr std::size_t kChildId = 76;                   // u32
inline constexpr std::size_t kClsid = 80;                     // 16 bytes
inline constexpr std::size_t kStateBits = 96;                 // u32
inline constexpr std::size_t kCreationTime = 100;             // u64
inline constexpr std::size_t kModifiedTime = 108;             // u64
inline constexpr std::size_t kStartingSectorLocation = 116;   // u32
// u64; in version 3 files (512-byte sectors) only the low 32 bits are meaningful.
inline constexpr std::size_t kStreamSize = 120;
}  // namespace entry_field

}  // namespace workbook_reader::cfb
