// The paths that a legacy workbook's supporting-book records store for linked workbooks, in
// [MS-XLS]'s encoded form (VirtualPath), turned into the path texts link resolution reads.
#pragma once

#include <string>
#include <string_view>

namespace workbook_reader {

// The separator form of the platform whose link resolution reads the path: backslashes and
// drive roots ("C:\") on Windows, "/" separators and the root "/" on POSIX.
enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// Decodes a virtual path (UTF-8). A text that starts with U+0001 is encoded: U+0001 and a
// drive letter is that drive's root, U+0001 "@" a UNC path, U+0002 the root of the workbook's
// own volume, U+0003 a folder separator, U+0004 a step to the parent folder, U+0005 a count
// and a volume name or address written out, U+0006 to U+0008 the spreadsheet program's special
// folders; two U+0003 before anything else, as WPS writes them, start a UNC path. Any other
// text is a plain name or path, kept as it is but for U+0003, a separator there too. NUL
// characters, which some producers put before a plain name, are dropped either way.
std::string decode_virtual_path(std::string_view text, PathStyle style);

}  // namespace workbook_reader
