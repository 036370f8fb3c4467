// Hexadecimal digits of a number as messages write them: no prefix, no leading zeros.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace workbook_reader {

// Lower case: "1f".
inline std::string hex_lower(std::uint64_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// Upper case: "1F", the form error messages use.
inline std::string hex_upper(std::uint64_t value) {
  std::string text = hex_lower(value);
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace workbook_reader
