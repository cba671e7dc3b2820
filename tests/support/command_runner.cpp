#include "support/command_runner.h"

#include <gtest/gtest.h>

#include "app/command_call.h"
#include "base/app_error.h"

namespace orvane::testing {

Json run_command(const CommandRegistry& registry, AppState& state, const std::string& name, Json args) {
  const auto entry = registry.find(name);
  if (!entry) {
    ADD_FAILURE() << "no command " << name;
    return nullptr;
  }
  CommandCall call(name, std::move(args), false, "main", &state, nullptr);
  return (*entry->handler)(call);
}

std::string command_failure(const CommandRegistry& registry, AppState& state, const std::string& name, Json args) {
  try {
    run_command(registry, state, name, std::move(args));
  } catch (const AppError& e) {
    return e.display();
  } catch (const ShellError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace orvane::testing
