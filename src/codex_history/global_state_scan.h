#pragma once
// The desktop app's `.codex-global-state.json`: the workspace paths it keeps, put into one spelling
// and without duplicates, and the threads it marks as belonging to no project.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "codex_history/file_plans.h"

namespace orvane {

struct GlobalStateScan {
  std::optional<GlobalStatePlan> plan;
  std::set<std::string> projectless_thread_ids;
  std::optional<std::string> warning;
};

GlobalStateScan scan_global_state(const std::filesystem::path& codex_home);

}  // namespace orvane
