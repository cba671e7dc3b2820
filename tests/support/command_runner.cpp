/*
 * Runs one page command the way the main-window dispatcher does: the name is looked up in the
 * command table and a CommandCall is built for window "main". A text handler's output is parsed as
 * JSON before it is returned.
 */
#include "support/command_runner.h"

#include <gtest/gtest.h>

#include "app/command_call.h"
#include "app/command_table.h"
#include "base/app_error.h"
#include "base/json_parse.h"

namespace orvane::testing {

Json run_command(AppState& state, const std::string& name, Json args) {
  const CommandSpec* spec = find_command(command_table(), name);
  if (spec == nullptr) {
    // An unknown name records a non-fatal test failure and returns null JSON.
    ADD_FAILURE() << "no command " << name;
    return nullptr;
  }
  CommandCall call(*spec, std::move(args), false, "main", &state, nullptr);
  if (spec->text_handler != nullptr) return parse_json(spec->text_handler(call));
  return spec->handler(call);
}

// Only AppError and ShellError become text; any other exception still propagates.
std::string command_failure(AppState& state, const std::string& name, Json args) {
  try {
    run_command(state, name, std::move(args));
  } catch (const AppError& e) {
    return e.display();
  } catch (const ShellError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace orvane::testing
