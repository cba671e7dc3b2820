#pragma once
// The Codex state databases: provider rows to replace, thread rows to repair from the rollout heads,
// and catalog rows the desktop app is missing.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codex_history/codex_locations.h"
#include "codex_history/file_plans.h"
#include "codex_history/rollout_scan.h"

namespace orvane {

struct DatabaseScan {
  std::vector<DatabasePlan> databases;
  std::vector<std::string> warnings;
};

// The candidate databases in path order without duplicates.
std::vector<std::filesystem::path> candidate_databases(const CodexLocations& locations);

// With a store, the per-thread change records go there as they are found; without one they stay in
// memory.
DatabaseScan scan_databases(const std::vector<std::filesystem::path>& candidates, const std::string& target,
                            ThreadHeads heads, const std::set<std::string>& projectless_thread_ids,
                            SegmentStore* store);

}  // namespace orvane
