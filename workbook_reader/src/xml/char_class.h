// Character classes of the XML tokenizer, as 256-entry tables so that a scan loop costs one
// load and one test per byte.
#pragma once

#include <array>
#include <string_view>

namespace workbook_reader::xml_detail {

// The bytes that end a tag name or make its tag more than a bare name: whitespace, '/', '>'
// and the two quotes.
inline constexpr std::array<bool, 256> kNameStop = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\n'] = table['\r'] = true;
  table['/'] = table['>'] = table['"'] = table['\''] = true;
  return table;
}();

// The bytes that end an attribute key or make it malformed: whitespace, '=' and the quotes.
inline constexpr std::array<bool, 256> kKeyStop = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\n'] = table['\r'] = true;
  table['='] = table['"'] = table['\''] = true;
  return table;
}();

// Whitespace as XML defines it: space, tab, line feed, carriage return.
inline constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\t'] = table['\n'] = table['\r'] = true;
  return table;
}();

inline bool is_space(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// `text` without its leading and trailing whitespace.
inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace workbook_reader::xml_detail
