#pragma once
// The text a user would read for a failing call, for tests that compare error texts:
//
//   EXPECT_EQ(failure_of([&] { open_database(path); }), "数据库错误：...");
#include <functional>
#include <string>
#include <string_view>

namespace orvane::testing {

// AppError::display() of what `run` throws, or `if_none` when it throws nothing.
std::string failure_of(const std::function<void()>& run, std::string_view if_none = "no error");

// The same for a call that must fail: throwing nothing is itself a test failure (and gives "").
std::string required_failure_of(const std::function<void()>& run);

// failure_of() with "<no error>" for a call that throws nothing.
std::string error_text(const std::function<void()>& run);

}  // namespace orvane::testing
