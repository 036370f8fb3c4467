// Comparing texts on the readers' hot paths.
#pragma once

#include <cstring>
#include <string_view>

namespace workbook_reader {

// `text` is `other`, byte for byte. `==` on views calls out to a comparison that also orders
// them; this one is inline and only tells equal from not, so that against a constant name, whose
// length the compiler knows, it comes down to a few loads. Tags and attribute keys are compared
// millions of times in a large part.
inline bool same_text(std::string_view text, std::string_view other) {
  return text.size() == other.size() && std::memcmp(text.data(), other.data(), other.size()) == 0;
}

}  // namespace workbook_reader
