// Texts that come from files (link texts, sheet and path names) made safe to show where a
// terminal or a spreadsheet reads them.
#pragma once

#include <string>
#include <string_view>

namespace quorvine {

// `text` (UTF-8) with every C0 control character (U+0000 to U+001F), DEL (U+007F) and C1
// control character (U+0080 to U+009F) written as a visible escape: a backslash, "x" and the
// code point in two lower-case hexadecimal digits ("\x1b" for ESC). A crafted file's link text
// could otherwise move the cursor, recolour or retitle the terminal that shows it. Ill-formed
// UTF-8 becomes U+FFFD, so that no lone byte reaches a terminal that takes 0x9B for CSI.
// Everything else, backslashes included, stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace quorvine
