/*
 * Treats a command row's fixed three-slot argument array as a list whose keys end at the first
 * empty slot; declares searches only those keys.
 */
#include "app/command_spec.h"

#include <algorithm>

namespace orvane {

std::span<const std::string_view> CommandSpec::argument_keys() const {
  const auto end = std::find(arguments.begin(), arguments.end(), std::string_view());
  return {arguments.begin(), end};
}

bool CommandSpec::declares(std::string_view key) const {
  const auto keys = argument_keys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string_view run_mode_text(RunMode mode) {
  switch (mode) {
    case RunMode::Inline:
      return "inline";
    case RunMode::Task:
      return "task";
    case RunMode::BlockingTask:
      return "blocking";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

}  // namespace orvane
