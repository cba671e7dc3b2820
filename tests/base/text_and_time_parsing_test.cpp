/*
 * Checks the white-space trimming, character counting and ASCII lower-casing of unicode_text.h and
 * the RFC 3339 parser of time_text.h, each by a fixed input and its expected result.
 */
#include <gtest/gtest.h>

#include "base/time_text.h"
#include "base/unicode_text.h"

namespace orvane {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
  EXPECT_EQ(trim_white_space("\u3000\u00a0 a b\t\n\u2003"), "a b");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("区"), "区");
  EXPECT_EQ(char_count("区a\u00e9"), 3u);
  EXPECT_EQ(ascii_lower("Spring-Ä"), "spring-Ä");
}

TEST(TimeText, ParsesRfc3339Instants) {
  const auto utc = parse_rfc3339("2026-01-02T03:04:05Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->unix_seconds, 1767323045);
  // The +08:00 offset is subtracted, so 11:04:05 there is the same instant as 03:04:05Z; a
  // lower-case t is taken as the separator.
  EXPECT_EQ(parse_rfc3339("2026-01-02t11:04:05+08:00"), utc);
  EXPECT_EQ(parse_rfc3339("2026-01-02 03:04:05.250z")->nanos, 250'000'000u);
  EXPECT_LT(*parse_rfc3339("2026-01-02T03:04:05Z"), *parse_rfc3339("2026-01-02T03:04:05.000000001Z"));
  for (const char* bad : {"2026-01-02", "2026-02-30T00:00:00Z", "2026-01-02T03:04:05", "2026-01-02T24:00:00Z",
                          "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0800", " 2026-01-02T03:04:05Z"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvane
