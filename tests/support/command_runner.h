#pragma once
// Calls one page command of the command table as the dispatcher does for the main window, for tests
// of the command handlers.
#include <string>

#include "app/app_state.h"
#include "base/json.h"

namespace orvane::testing {

// The command's answer; throws what it throws.
Json run_command(AppState& state, const std::string& name, Json args);

// The text of the command's failure (AppError::display(), or the argument error's message), or
// "<no error>" when it succeeds.
std::string command_failure(AppState& state, const std::string& name, Json args);

}  // namespace orvane::testing
