#pragma once
// What a history migration plans for one file besides the rollouts: a state database's row changes and
// the desktop app's global state text. The scans fill them in; the plan, the backup and the writes
// carry them.
#include <filesystem>
#include <optional>
#include <string>

#include "codex_history/history_records.h"
#include "codex_history/stored_rollouts.h"

namespace orvane {

struct DatabasePlan {
  std::filesystem::path path;
  DatabaseChanges changes;
};

struct GlobalStatePlan {
  std::filesystem::path path;
  std::string original_text;
  std::string migrated_text;
  std::optional<FileTime> modified;
};

}  // namespace orvane
