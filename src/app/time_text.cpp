/*
 * Formats system_clock times as UTC text. split turns nanoseconds since the epoch into whole
 * seconds and a non-negative nanosecond part. format_utc passes the seconds to gmtime_r and
 * strftime, and rfc3339_utc uses the nanoseconds for its fraction.
 */
#include "app/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace orvane {

namespace {
void split(SystemTime time, std::time_t& seconds, int64_t& nanos) {
  const auto since_epoch = time.time_since_epoch().count();
  int64_t secs = since_epoch / 1'000'000'000;
  nanos = since_epoch % 1'000'000'000;
  // Division truncates toward zero, so -1.5 s first gives -1 and -500000000; this turns it into -2
  // s and 500000000.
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
  // strftime returns 0 when the text does not fit the 128 bytes, which gives an empty string.
  const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string rfc3339_utc(SystemTime time) {
  std::time_t seconds;
  int64_t nanos;
  split(time, seconds, nanos);
  std::string text = format_utc(time, "%Y-%m-%dT%H:%M:%S");
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      text += fmt::format(".{:06}", nanos / 1'000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  return text + "+00:00";
}

int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace orvane
