// Record ids of the VBA project's "dir" stream ([MS-OVBA] 2.3.4.2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace workbook_reader::vba {

// Project information.
inline constexpr std::size_t kFixedRecordSize = 10;  // id, size 4, a 4-byte value
inline constexpr std::uint16_t kProjectCompatVersion = 0x004A;
inline constexpr std::uint16_t kProjectName = 0x0004;
inline constexpr std::uint16_t kProjectDocString = 0x0005;
inline constexpr std::uint16_t kProjectDocStringUnicode = 0x0040;
inline constexpr std::uint16_t kProjectHelpFilePath = 0x0006;
inline constexpr std::uint16_t kProjectHelpFilePath2 = 0x003D;
// Two records of kFixedRecordSize bytes and one of 12, passed in a single skip of 32 bytes, so
// none of their ids is checked.
inline constexpr std::size_t kHelpContextLibFlagsVersion = 10 + 10 + 12;
inline constexpr std::uint16_t kProjectConstants = 0x000C;
inline constexpr std::uint16_t kProjectConstantsUnicode = 0x003C;

// References.
inline constexpr std::uint16_t kReferenceName = 0x0016;
inline constexpr std::uint16_t kReferenceNameUnicode = 0x003E;
// Starts no new reference: its libid goes into the one being read, and a control record that
// follows adds to the same one.
inline constexpr std::uint16_t kReferenceOriginal = 0x0033;
inline constexpr std::uint16_t kReferenceControl = 0x002F;
// Stands inside a control reference, before its second libid, directly or after an optional name
// pair.
inline constexpr std::uint16_t kReferenceControlReserved = 0x0030;
inline constexpr std::uint16_t kReferenceRegistered = 0x000D;
inline constexpr std::uint16_t kReferenceProject = 0x000E;
// Ends the references. Its id is consumed there, so reading of the modules starts at the bytes
// after it.
inline constexpr std::uint16_t kProjectModules = 0x000F;

// Modules.
inline constexpr std::uint16_t kModuleName = 0x0019;
inline constexpr std::uint16_t kModuleNameUnicode = 0x0047;
inline constexpr std::uint16_t kModuleStreamName = 0x001A;
inline constexpr std::uint16_t kModuleStreamNameUnicode = 0x0032;
inline constexpr std::uint16_t kModuleDocString = 0x001C;
inline constexpr std::uint16_t kModuleDocStringUnicode = 0x0048;
inline constexpr std::uint16_t kModuleOffset = 0x0031;
inline constexpr std::uint16_t kModuleHelpContext = 0x001E;
inline constexpr std::uint16_t kModuleCookie = 0x002C;
// A module has one of these two ids after its cookie; another id fails the read.
inline constexpr std::uint16_t kModuleTypeProcedural = 0x0021;
inline constexpr std::uint16_t kModuleTypeDocument = 0x0022;
inline constexpr std::uint16_t kModuleReadOnly = 0x0025;
inline constexpr std::uint16_t kModulePrivate = 0x0028;
inline constexpr std::uint16_t kModuleTerminator = 0x002B;

}  // namespace workbook_reader::vba
