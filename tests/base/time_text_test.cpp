#include "base/time_text.h"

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

// The writer a crash handler uses gives the same text as the C library's calendar, over centuries,
// leap days and times before 1970, without asking it.
TEST(TimeTextTest, TheSignalSafeWriterAgreesWithTheCalendar) {
  using namespace std::chrono;
  const struct {
    int64_t seconds;
    uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {-1, 500'000'000, "1969-12-31T23:59:59.500+00:00"},
      {951'782'400, 0, "2000-02-29T00:00:00+00:00"},
      {1'709'251'199, 999'999'999, "2024-02-29T23:59:59.999999999+00:00"},
      {4'107'542'400, 1'000, "2100-03-01T00:00:00.000001+00:00"},
      {253'402'300'799, 0, "9999-12-31T23:59:59+00:00"},
      {-62'135'596'800, 0, "0001-01-01T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    char text[kRfc3339UtcMaxBytes];
    EXPECT_EQ(std::string(text, write_rfc3339_utc(c.seconds, c.nanos, text)), c.text);
  }
  // Every seventh day from 1860 to 2243 (what the nanosecond clock of format_utc can hold), at a time
  // of day that moves through the hours.
  for (int64_t day = -40'000; day < 100'000; day += 7) {
    const int64_t seconds = day * 86'400 + (day % 86'400 + 86'400) % 86'400;
    char text[kRfc3339UtcMaxBytes];
    const std::string written(text, write_rfc3339_utc(seconds, 0, text));
    ASSERT_EQ(written, format_utc(SystemTime{std::chrono::seconds(seconds)}, "%Y-%m-%dT%H:%M:%S") + "+00:00") << seconds;
  }
}

}  // namespace
}  // namespace orvane
