/*
 * Converts between nanosecond SystemTimes and text. format_utc uses gmtime_r and strftime, while
 * write_rfc3339_utc works out the civil date itself with civil_from_days. parse_rfc3339 reads the
 * text field by field with digits and expect, checks the ranges, and converts the date back to
 * days with days_from_civil.
 */
#include "base/time_text.h"

#include <ctime>

namespace orvane {

namespace {
// Floors toward negative infinity so nanos stays in 0..999,999,999: -1 ns splits into -1 s and
// 999,999,999 ns.
void split(SystemTime time, std::time_t& seconds, int64_t& nanos) {
  const auto since_epoch = time.time_since_epoch().count();
  int64_t secs = since_epoch / 1'000'000'000;
  nanos = since_epoch % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  seconds = static_cast<std::time_t>(secs);
}
}  // namespace

std::string format_utc(SystemTime time, const char* pattern) {
  std::time_t seconds;
  int64_t nanos;
  split(time, seconds, nanos);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[128];
  // strftime answers 0 when the text would not fit in 128 bytes, so an overlong result comes back
  // empty.
  const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

namespace {

// Writes `value` as `width` decimal digits, zeros in front.
char* put_time_digits(char* out, int64_t value, int width) {
  // Fills from the right; digits beyond `width` are dropped.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (the inverse of days_from_civil).
CivilDate civil_from_days(int64_t days) {
  // Counts from 0000-03-01 in 400-year eras of 146,097 days, with years starting in March so a
  // leap day ends its year; traced through, day 0 gives 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // (month <= 2) moves January and February into the next calendar year.
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

}  // namespace

size_t write_rfc3339_utc(SystemTime time, char* out) {
  std::time_t seconds;
  int64_t nanos;
  split(time, seconds, nanos);
  // Nanoseconds in 64 bits reach from 1677 to 2262: the year always has four digits.
  int64_t days = seconds / 86'400;
  // Floor division again, so a second before 1970 lands on the previous day with a positive second
  // of the day.
  int64_t second_of_day = seconds % 86'400;
  if (second_of_day < 0) {
    second_of_day += 86'400;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  char* at = put_time_digits(out, date.year, 4);
  *at++ = '-';
  at = put_time_digits(at, date.month, 2);
  *at++ = '-';
  at = put_time_digits(at, date.day, 2);
  *at++ = 'T';
  at = put_time_digits(at, second_of_day / 3600, 2);
  *at++ = ':';
  at = put_time_digits(at, second_of_day / 60 % 60, 2);
  *at++ = ':';
  at = put_time_digits(at, second_of_day % 60, 2);
  if (nanos != 0) {
    *at++ = '.';
    // The fewest of 3, 6 or 9 digits that show the fraction exactly: 500,000,000 ns gives ".500",
    // 123,000 ns ".000123", 1,500 ns ".000001500".
    if (nanos % 1'000'000 == 0) {
      at = put_time_digits(at, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      at = put_time_digits(at, nanos / 1'000, 6);
    } else {
      at = put_time_digits(at, nanos, 9);
    }
  }
  // The offset is always written as +00:00, never as Z.
  for (const char c : {'+', '0', '0', ':', '0', '0'}) *at++ = c;
  return static_cast<size_t>(at - out);
}

std::string rfc3339_utc(SystemTime time) {
  char text[kRfc3339UtcMaxSize];
  return std::string(text, write_rfc3339_utc(time, text));
}

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Reads exactly `width` decimal digits at `pos`.
bool digits(std::string_view text, size_t& pos, size_t width, int& value) {
  // Needs exactly `width` digits with no sign; on failure `pos` does not move.
  if (pos + width > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int month, int day) {
  // Uses the same March-based years and eras as civil_from_days; 1970-01-01 gives 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, second)) {
    return std::nullopt;
  }
  uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t count = 0;
    uint32_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // After nine digits scale is 0, so further digits are read but add nothing: the fraction is
      // cut at nanoseconds, not rounded.
      nanos += static_cast<uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++count;
    }
    if (count == 0) return std::nullopt;
  }
  // An offset is required: a text without Z or ±HH:MM gives none.
  int offset_seconds = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int offset_hours, offset_minutes;
    if (!digits(text, pos, 2, offset_hours) || !expect(text, pos, ':') || !digits(text, pos, 2, offset_minutes) ||
        offset_hours > 23 || offset_minutes > 59) {
      return std::nullopt;
    }
    offset_seconds = sign * (offset_hours * 3600 + offset_minutes * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // The || stops at a bad month, so days_in_month only ever sees 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  // A leap second may fall in any minute. It becomes second 59 plus one second of nanoseconds, so
  // 23:59:60.5 orders after 23:59:59.999999999 and before the next minute.
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000;
  }
  // The local time minus its offset: 03:04:05+08:00 is 19:04:05 UTC of the day before.
  const int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Instant{seconds - offset_seconds, nanos};
}

}  // namespace orvane
