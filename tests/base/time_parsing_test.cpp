/*
 * Checks what parse_rfc3339 accepts, the instant it yields, and texts it must refuse.
 */
#include <gtest/gtest.h>

#include "base/time_text.h"

namespace orvane {
namespace {

TEST(TimeText, ParsesRfc3339Instants) {
  const auto utc = parse_rfc3339("2026-01-02T03:04:05Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->unix_seconds, 1767323045);
  EXPECT_EQ(parse_rfc3339("2026-01-02t11:04:05+08:00"), utc);
  EXPECT_EQ(parse_rfc3339("2026-01-02 03:04:05.250z")->nanos, 250'000'000u);
  EXPECT_LT(*parse_rfc3339("2026-01-02T03:04:05Z"), *parse_rfc3339("2026-01-02T03:04:05.000000001Z"));
  // Refused: a missing time or offset, an empty fraction, an offset without a colon, an impossible
  // day, hour 24, a leading space.
  for (const char* bad : {"2026-01-02", "2026-02-30T00:00:00Z", "2026-01-02T03:04:05", "2026-01-02T24:00:00Z",
                          "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0800", " 2026-01-02T03:04:05Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvane
