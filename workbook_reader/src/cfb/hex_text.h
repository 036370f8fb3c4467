// Hexadecimal in error messages: upper case, no prefix, no leading zeros.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace workbook_reader {

inline std::string hex_upper(std::uint64_t value) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string text(buffer, result.ptr);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

}  // namespace workbook_reader
