// Points in time in UTC with nanosecond resolution, and their text form in the link document.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace quorvine {

struct UtcDateTime {
  std::int64_t seconds = 0;  // since 1970-01-01 00:00:00 UTC
  std::uint32_t nanos = 0;   // 0 to 999,999,999

  friend auto operator<=>(const UtcDateTime&, const UtcDateTime&) = default;
};

// "2024-03-05 14:07:09.250 UTC": the fraction is left out when the nanoseconds are zero and
// otherwise has 3, 6 or 9 digits, the fewest that show it exactly; years outside 0..9999 carry
// a sign and at least four digits.
std::string format_utc(const UtcDateTime& time);

}  // namespace quorvine
