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

// What one direction writes, and how its undo writes the other way. Each database is written, and
// undone, by the one table of guarded statements (`write_guarded_database_changes`) in this direction
// and in the other.
struct HistoryWriteSteps {
  // The rollout lines' and the databases' direction; the undo goes the other way. The global state
  // file goes from its original to its migrated text when migrating, and back when reverting.
  RewriteDirection direction = RewriteDirection::Migrate;
  // How the text of a database statement that finds its row changed ends, in the write and its undo.
  std::string_view row_changed;
  std::string_view undo_row_changed;
  // The refusals when the global state file no longer holds what the write or its undo expects.
  std::string_view global_state_refusal;
  std::string_view global_state_undo_refusal;

  // Every text there to tell the user what stopped a write: the step tables check it when compiled.
  constexpr bool complete() const {
    return !row_changed.empty() && !undo_row_changed.empty() && !global_state_refusal.empty() &&
           !global_state_undo_refusal.empty();
  }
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
