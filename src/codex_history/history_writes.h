#pragma once
// The one write sequence of a history migration and of a restore, which walk the same data in opposite
// directions: the rollout files, then each database in one transaction, then the global state file;
// and, when a step fails, the undo of everything already written, last first, going on past the
// undo's own failures so that as much as possible is put back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_operations.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/history_plan.h"
#include "codex_history/rollout_rewrite.h"

namespace orvane {

// What one direction writes, and how its undo writes the other way.
struct HistoryWriteSteps {
  // The rollout lines' direction; the undo rewrites them the other way. The global state file goes
  // from its original to its migrated text when migrating, and back when reverting.
  RewriteDirection direction = RewriteDirection::Migrate;
  // Both run inside the database's transaction, which commits after `write_database`.
  void (*write_database)(SqliteDatabase& db, const DatabaseChanges& changes) = nullptr;
  void (*undo_database)(SqliteDatabase& db, const DatabaseChanges& changes) = nullptr;
  // The refusals when the global state file no longer holds what the write or its undo expects.
  std::string_view global_state_refusal;
  std::string_view global_state_undo_refusal;
};

struct HistoryWriteResult {
  // What was written (on a failure: before it, and then undone).
  uint64_t files = 0;
  uint64_t lines = 0;
  uint64_t rows = 0;  // counted rows of the committed databases
  bool global_state = false;
  // The display text of the step that failed, and those of the undo's own failures.
  std::optional<std::string> failure;
  std::vector<std::string> undo_failures;
};

// Every rollout of `rollouts` (each with its lines), every database that has any change at all, and
// the global state file when there is one. Never throws for a failed step: the result tells.
HistoryWriteResult write_history_changes(const HistoryWriteSteps& steps, const StoredRollouts& rollouts,
                                         const std::vector<DatabasePlan>& databases,
                                         const std::optional<GlobalStatePlan>& global_state, SegmentStore& store,
                                         FileOperations& ops);

}  // namespace orvane
