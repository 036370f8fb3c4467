// Comparing texts on the readers' hot paths.
#pragma once

#include <cstddef>
#include <string_view>

namespace workbook_reader {

// `text` is `other`, byte for byte. Tags and attribute keys are compared millions of times in a
// large part, and `==` on views calls out to a comparison that also orders them. Names are
// short, and most that differ differ in size or first byte: a plain loop after those, inline,
// beats a call to memcmp.
inline bool same_text(std::string_view text, std::string_view other) {
  if (text.size() != other.size() || (!text.empty() && text[0] != other[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] != other[i]) return false;
  return true;
}

}  // namespace workbook_reader
