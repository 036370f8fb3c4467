// The rule that turns a Windows final path name back into the ordinary form users know.
#pragma once

#include <string>
#include <string_view>

namespace quorvine::platform {

// Drops the long-path prefix \\?\ from a drive-letter path that can be written without it: no
// component over 255 UTF-16 units, none holding a control character or one of " * / : < > ? \ |,
// none ending in a dot or a space, none whose stem is a device name (AUX, NUL, PRN, CON, COM1-9,
// LPT1-9, any letter case). Other paths, network shares among them, are returned unchanged.
std::string strip_long_path_prefix(std::string_view path);

// Whether a path component can stand in a path written without the prefix, by the rule above.
bool is_plain_component(std::string_view component);

}  // namespace quorvine::platform
