#include "package/numbers.h"

#include <charconv>
#include <cstdint>
#include <optional>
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

// The value of a plain decimal ("-12.75": an optional '-', digits, an optional '.' and more
// digits) of at most 15 digits in all: the integer its digits make is below 2^53 and the power
// of ten at most 10^15, both exact doubles, so one division rounds the value correctly, as the
// general parse would. Tables are full of such numbers, and this is several times cheaper;
// anything else is left to the general parse.
std::optional<double> plain_decimal(std::string_view text) {
  constexpr std::size_t kMostDigits = 15;
  constexpr double kPowersOfTen[kMostDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::uint64_t digits = 0;
  std::size_t count = 0, point = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && point == std::string_view::npos && i > 0) {
      point = i;
    } else if (c >= '0' && c <= '9' && ++count <= kMostDigits) {
      digits = digits * 10 + static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || point == text.size() - 1) return std::nullopt;
  const std::size_t fraction = point == std::string_view::npos ? 0 : text.size() - 1 - point;
  const double value = static_cast<double>(digits) / kPowersOfTen[fraction];
  return negative ? -value : value;
}

}  // namespace

std::expected<std::int32_t, NumberParseError> parse_int32(std::string_view text) {
  return parse_whole<std::int32_t>(text);
}

std::expected<double, NumberParseError> parse_float(std::string_view text) {
  if (const auto plain = plain_decimal(text)) return *plain;
  return parse_whole<double>(text, std::chars_format::general);
}

}  // namespace workbook_reader::package
