#pragma once
// Durations of tests that race the clock, stretched in sanitizer builds (scripts/test-sanitized): their
// runtimes make every step several times slower, the thread sanitizer's most (each program it starts
// costs a copy of the whole process there). Every duration of such a test is stretched alike, so what
// it shows stays the same; a plain build keeps them as written.
#include <chrono>

#include "base/sanitizer_build.h"

namespace orvane::testing {

inline constexpr int kTimeScale = kThreadSanitizerBuild ? 5 : kAddressSanitizerBuild ? 3 : 1;

template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> duration) {
  return duration * kTimeScale;
}

}  // namespace orvane::testing
