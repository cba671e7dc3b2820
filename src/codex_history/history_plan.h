#pragma once
// The history migration plan: one read-only scan of the Codex home, its state databases and its
// global state file that lists every change the migration would make, with a snapshot token that
// fingerprints everything the scan read.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/codex_locations.h"
#include "codex_history/file_plans.h"
#include "codex_history/history_records.h"
#include "codex_history/segment_store.h"
#include "codex_history/stored_rollouts.h"

namespace orvane {

inline constexpr const char* kHistoryTargetProvider = "custom";

struct ProviderHistoryCount {
  std::string provider;
  uint64_t session_meta_records = 0;
  uint64_t sqlite_rows = 0;
};

struct HistoryMigrationPlan {
  std::string snapshot_token;
  std::string target_provider;
  std::vector<ProviderHistoryCount> source_providers;
  std::vector<std::string> skipped_locked_files;
  std::vector<std::string> warnings;
  uint64_t session_files_scanned = 0;
  uint64_t session_files_to_change = 0;
  uint64_t session_meta_records_to_change = 0;
  uint64_t sqlite_databases_scanned = 0;
  uint64_t sqlite_rows_to_change = 0;
  uint64_t encrypted_content_files = 0;
  // Only with a store (the apply): the files with a line to rewrite, in path order, kept in the store.
  StoredRollouts rollouts;
  std::vector<DatabasePlan> databases;
  std::optional<GlobalStatePlan> global_state;
  // Where the databases' per-thread records are kept when the caller gave no store (the preview): an
  // unnamed file in the temporary directory that goes away with the plan (none when that directory
  // cannot be used: the records then stay in memory).
  std::shared_ptr<SegmentStore> own_store;

  bool global_state_will_change() const { return global_state.has_value(); }
  bool nothing_to_change() const {
    return session_meta_records_to_change == 0 && sqlite_rows_to_change == 0 && !global_state;
  }
};

// "会话迁移目标只允许 custom" unless the text is exactly "custom".
void require_custom_target(const std::string& target);

// With a store, both texts of every changed rollout line and each changed file's record are kept there
// (the apply writes the backup and, when it must, the rollback from them); the preview passes none and
// only counts the files and lines. The databases' per-thread records go to that store, or to one the
// plan owns.
HistoryMigrationPlan build_history_plan(const CodexLocations& locations, const std::string& target,
                                        SegmentStore* store = nullptr);

}  // namespace orvane
