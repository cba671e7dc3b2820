/*
 * Runs a callable and returns AppError::display() of what it throws; other exceptions propagate.
 * When nothing is thrown, required_failure_of also records a non-fatal test failure.
 */
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include "base/app_error.h"

namespace orvane::testing {

std::string failure_of(const std::function<void()>& run, std::string_view if_none) {
  try {
    run();
  } catch (const AppError& e) {
    return e.display();
  }
  return std::string(if_none);
}

std::string required_failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const AppError& e) {
    return e.display();
  }
  ADD_FAILURE() << "expected a failure";
  return {};
}

std::string error_text(const std::function<void()>& run) { return failure_of(run, "<no error>"); }

}  // namespace orvane::testing
