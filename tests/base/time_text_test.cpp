#include "base/time_text.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TimeTextTest, FractionUsesTheFewestExactDigits) {
  using namespace std::chrono;
  const SystemTime base{seconds(1'767'323'045)};  // 2026-01-02T03:04:05Z
  struct Case {
    nanoseconds extra;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2026-01-02T03:04:05+00:00"},
      {milliseconds(120), "2026-01-02T03:04:05.120+00:00"},
      {microseconds(123'456), "2026-01-02T03:04:05.123456+00:00"},
      {nanoseconds(1), "2026-01-02T03:04:05.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(base + c.extra), c.text);
  EXPECT_EQ(format_utc(base, "%Y%m%d-%H%M%S"), "20260102-030405");
}

// The text written without the C library's calendar (for a signal handler) agrees with it over the
// whole range a time holds, a day and a few seconds apart: leap days, century years, before 1970.
TEST(TimeTextTest, TheTextWrittenWithoutTheCLibraryAgreesWithItsCalendar) {
  using namespace std::chrono;
  EXPECT_EQ(rfc3339_utc(SystemTime::min()), "1677-09-21T00:12:43.145224192+00:00");
  EXPECT_EQ(rfc3339_utc(SystemTime::max()), "2262-04-11T23:47:16.854775807+00:00");
  EXPECT_EQ(rfc3339_utc(SystemTime{nanoseconds(-1)}), "1969-12-31T23:59:59.999999999+00:00");
  EXPECT_EQ(rfc3339_utc(SystemTime{seconds(951'868'800)}), "2000-03-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(SystemTime{seconds(951'868'799)}), "2000-02-29T23:59:59+00:00");
  EXPECT_EQ(rfc3339_utc(SystemTime{seconds(4'107'542'400)}), "2100-03-01T00:00:00+00:00");
  const SystemTime first = time_point_cast<seconds>(SystemTime::min()) + seconds(1);
  size_t differing = 0;
  for (SystemTime time = first; time < SystemTime::max() - hours(25); time += hours(24) + seconds(7)) {
    char text[kRfc3339UtcMaxSize];
    const std::string written(text, write_rfc3339_utc(time, text));
    if (written != format_utc(time, "%Y-%m-%dT%H:%M:%S+00:00") && ++differing <= 5) ADD_FAILURE() << written;
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace orvane
