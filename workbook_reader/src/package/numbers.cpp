#include "package/numbers.h"

#include <charconv>
#include <system_error>

namespace workbook_reader::package {
namespace {

// The text without one leading '+', which std::from_chars does not take. A sign alone, or a
// second sign after it, is left for the parse to refuse.
std::string_view without_plus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') return text.substr(1);
  return text;
}

template <class Number, class... Format>
std::expected<Number, NumberParseError> parse_whole(std::string_view text, Format... format) {
  if (text.empty()) return std::unexpected(NumberParseError::Empty);
  const std::string_view digits = without_plus(text);
  Number value{};
  const char* end = digits.data() + digits.size();
  const auto [ptr, error] = std::from_chars(digits.data(), end, value, format...);
  if (error == std::errc::result_out_of_range) return std::unexpected(NumberParseError::OutOfRange);
  if (error != std::errc() || ptr != end) return std::unexpected(NumberParseError::Invalid);
  return value;
}

}  // namespace

std::expected<std::int32_t, NumberParseError> parse_int32(std::string_view text) {
  return parse_whole<std::int32_t>(text);
}

std::expected<double, NumberParseError> parse_float(std::string_view text) {
  return parse_whole<double>(text, std::chars_format::general);
}

}  // namespace workbook_reader::package
