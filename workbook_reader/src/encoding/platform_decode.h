// The platform's code page converter behind one function.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "workbook_reader/xls_encoding.h"

namespace workbook_reader {

// Decodes `bytes` of a legacy multi-byte or single-byte charset (not UTF-8, UTF-16, the
// replacement encoding or a charset decoded from our own tables) to UTF-8 appended to `out`;
// undecodable bytes become U+FFFD. iconv on POSIX, MultiByteToWideChar on Windows.
void platform_decode(Charset charset, std::span<const std::byte> bytes, std::string& out);

}  // namespace workbook_reader
