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

}  // namespace
}  // namespace orvane
