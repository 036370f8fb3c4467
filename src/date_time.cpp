/*
 * Splits a count of seconds into a day number and a second of the day, converts the day number to
 * a calendar date by integer arithmetic, and joins year, clock and fraction into one text. No time
 * zone or locale is consulted.
 */
#include "date_time.h"

#include <cstdio>
#include <cstdlib>

namespace quorvine {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date, exact for every 64-bit day count we can
// get from a file time (the era arithmetic of Howard Hinnant's civil_from_days).
CivilDate civil_from_days(std::int64_t days) {
  // Moves day 0 to 0000-03-01: with years starting in March, the leap day comes last and does not
  // shift the other months.
  days += 719468;
  // Rounds down for negative counts too, so day -1 falls in era -1 as day 146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0. 1970-01-01 has day_of_year 306, so mp is 1532 / 153 = 10, which
  // gives day 1, month 1 and a year raised by one.
  const std::uint64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
  return {year, month, day};
}

std::string format_year(std::int64_t year) {
  char buffer[32];
  // Outside this range -5 becomes "-0005" and 12000 "+12000"; negating as unsigned avoids overflow
  // at the lowest value.
  if (year >= 0 && year <= 9999)
    std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  else
    std::snprintf(buffer, sizeof buffer, "%c%04llu", year < 0 ? '-' : '+',
                  static_cast<unsigned long long>(year < 0 ? 0 - static_cast<std::uint64_t>(year)
                                                           : static_cast<std::uint64_t>(year)));
  return buffer;
}

std::string format_fraction(std::uint32_t nanos) {
  char buffer[16];
  if (nanos == 0) return {};
  if (nanos % 1000000 == 0)
    std::snprintf(buffer, sizeof buffer, ".%03u", nanos / 1000000);
  else if (nanos % 1000 == 0)
    std::snprintf(buffer, sizeof buffer, ".%06u", nanos / 1000);
  else
    std::snprintf(buffer, sizeof buffer, ".%09u", nanos);
  return buffer;
}

}  // namespace

std::string format_utc(const UtcDateTime& time) {
  std::int64_t days = time.seconds / 86400;
  std::int64_t second_of_day = time.seconds % 86400;
  // Division truncates toward zero, so -1 second starts as day 0, second -1, and becomes day -1,
  // second 86399: 1969-12-31 23:59:59.
  if (second_of_day < 0) second_of_day += 86400, days -= 1;
  const CivilDate date = civil_from_days(days);
  char clock[32];
  std::snprintf(clock, sizeof clock, "-%02u-%02u %02lld:%02lld:%02lld", date.month, date.day,
                static_cast<long long>(second_of_day / 3600),
                static_cast<long long>(second_of_day / 60 % 60),
                static_cast<long long>(second_of_day % 60));
  return format_year(date.year) + clock + format_fraction(time.nanos) + " UTC";
}

}  // namespace quorvine
