#pragma once
// Time texts the application writes: RFC 3339 in UTC with the offset "+00:00" and a fraction of a
// second only when it is not zero (3, 6 or 9 digits, the fewest that show the time exactly).
#include <chrono>
#include <cstddef>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string rfc3339_utc(SystemTime time);

// Room for any text write_rfc3339_utc writes.
inline constexpr size_t kRfc3339UtcMaxBytes = 48;
// Writes the same text as rfc3339_utc for a time given in seconds and nanoseconds (below one second)
// since the Unix epoch into `out` (kRfc3339UtcMaxBytes long at least), without allocating, locking or
// consulting the time zone, so that a signal handler may call it. Answers the length written.
size_t write_rfc3339_utc(int64_t unix_seconds, uint32_t nanos, char* out);
inline std::string rfc3339_utc_now() {
  return rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}
// Formats a UTC time with strftime-style directives, for example "%Y%m%d-%H%M%S".
std::string format_utc(SystemTime time, const char* pattern);
int64_t unix_seconds_now();

// A point in time read from a text; a leap second shows as a nanosecond count above 999,999,999.
struct Instant {
  int64_t unix_seconds = 0;
  uint32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};
// Reads an RFC 3339 date-time ("2026-01-02T03:04:05.5+08:00"; "T" may also be "t" or a space, "Z"
// may be "z"). Anything else, or a date or time that does not exist, gives none.
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace orvane
