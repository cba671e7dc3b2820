#pragma once
// Time texts the application writes: RFC 3339 in UTC with the offset "+00:00" and a fraction of a
// second only when it is not zero (3, 6 or 9 digits, the fewest that show the time exactly).
#include <chrono>
#include <cstdint>
#include <string>

namespace orvane {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string rfc3339_utc(SystemTime time);
inline std::string rfc3339_utc_now() {
  return rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}
// Formats a UTC time with strftime-style directives, for example "%Y%m%d-%H%M%S".
std::string format_utc(SystemTime time, const char* pattern);
int64_t unix_seconds_now();

}  // namespace orvane
