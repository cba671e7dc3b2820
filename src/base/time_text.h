#pragma once
// Time texts the application writes: RFC 3339 in UTC with the offset "+00:00" and a fraction of a
// second only when it is not zero (3, 6 or 9 digits, the fewest that show the time exactly).
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string rfc3339_utc(SystemTime time);
// The longest text rfc3339_utc gives: "2026-01-02T03:04:05.123456789+00:00".
inline constexpr size_t kRfc3339UtcMaxSize = 35;
// rfc3339_utc's text, written into `out` (room for kRfc3339UtcMaxSize characters); its length. It
// neither allocates nor takes a lock (the C library's time conversions take the time zone's), so a
// signal handler may call it.
size_t write_rfc3339_utc(SystemTime time, char* out);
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
