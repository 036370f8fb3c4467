/*
 * Scans the text as UTF-16 units, collecting harmless ones in a run that is converted back to
 * UTF-8 when a control character or the end is reached.
 */
#include "control_escape.h"

#include "workbook_reader/text.h"

namespace quorvine {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escape(std::string& out, char32_t c) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[(c >> 4) & 0xF];
  out += kDigits[c & 0xF];
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  const std::u16string units = workbook_reader::utf8_to_utf16(text);
  std::u16string pending;  // a run of characters that need no escape
  std::string out;
  out.reserve(text.size());
  for (const char16_t unit : units) {
    // Surrogates are not controls, so both halves of a pair stay in one run and convert together.
    if (!is_control(unit)) {
      pending += unit;
      continue;
    }
    out += workbook_reader::utf16_to_utf8(pending);
    pending.clear();
    append_escape(out, unit);
  }
  return out + workbook_reader::utf16_to_utf8(pending);
}

}  // namespace quorvine
