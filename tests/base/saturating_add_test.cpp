/*
 * Checks that saturating_add returns the exact sum when it fits, and otherwise clamps to the
 * maximum or minimum of the first argument's type, for both int64_t and uint64_t.
 */
#include "base/saturating_add.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SaturatingAdd, StopsAtTheLimitsOfTheFirstOperandsType) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kUnsignedMax = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(saturating_add(int64_t{40}, 2), 42);
  EXPECT_EQ(saturating_add(kMax - 1, 1), kMax);
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMax, kMax), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  // Operands of opposite sign cannot overflow: kMin plus kMax is exactly -1, so nothing is
  // clamped.
  EXPECT_EQ(saturating_add(kMin, kMax), -1);
  EXPECT_EQ(saturating_add(uint64_t{40}, 2), 42u);
  EXPECT_EQ(saturating_add(kUnsignedMax - 1, 5), kUnsignedMax);
  EXPECT_EQ(saturating_add(kUnsignedMax, kUnsignedMax), kUnsignedMax);
  static_assert(saturating_add(int64_t{1}, 2) == 3);
}

}  // namespace
}  // namespace orvane
