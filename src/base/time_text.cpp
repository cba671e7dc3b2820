#include "base/time_text.h"

#include <ctime>

namespace orvane {

namespace {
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
  const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

namespace {

// The proleptic Gregorian date of a count of days since 1970-01-01 (the inverse of days_from_civil).
void civil_from_days(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// Writes `value` (not negative) in decimal with at least `width` digits; answers the end.
char* write_decimal(char* out, uint64_t value, int width) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

size_t write_rfc3339_utc(int64_t unix_seconds, uint32_t nanos, char* out) {
  int64_t days = unix_seconds / 86400;
  int64_t second_of_day = unix_seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(days, year, month, day);
  char* p = out;
  if (year < 0) *p++ = '-';
  p = write_decimal(p, static_cast<uint64_t>(year < 0 ? -year : year), 4);
  *p++ = '-';
  p = write_decimal(p, static_cast<uint64_t>(month), 2);
  *p++ = '-';
  p = write_decimal(p, static_cast<uint64_t>(day), 2);
  *p++ = 'T';
  p = write_decimal(p, static_cast<uint64_t>(second_of_day / 3600), 2);
  *p++ = ':';
  p = write_decimal(p, static_cast<uint64_t>(second_of_day / 60 % 60), 2);
  *p++ = ':';
  p = write_decimal(p, static_cast<uint64_t>(second_of_day % 60), 2);
  if (nanos != 0) {
    *p++ = '.';
    if (nanos % 1'000'000 == 0) {
      p = write_decimal(p, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      p = write_decimal(p, nanos / 1'000, 6);
    } else {
      p = write_decimal(p, nanos, 9);
    }
  }
  for (const char c : {'+', '0', '0', ':', '0', '0'}) *p++ = c;
  return static_cast<size_t>(p - out);
}

std::string rfc3339_utc(SystemTime time) {
  std::time_t seconds;
  int64_t nanos;
  split(time, seconds, nanos);
  char text[kRfc3339UtcMaxBytes];
  return std::string(text, write_rfc3339_utc(static_cast<int64_t>(seconds), static_cast<uint32_t>(nanos), text));
}

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Reads exactly `width` decimal digits at `pos`.
bool digits(std::string_view text, size_t& pos, size_t width, int& value) {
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
      nanos += static_cast<uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
      ++count;
    }
    if (count == 0) return std::nullopt;
  }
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
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000;
  }
  const int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return Instant{seconds - offset_seconds, nanos};
}

}  // namespace orvane
