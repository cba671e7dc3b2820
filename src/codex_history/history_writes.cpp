/*
 * Applies a checked plan of history changes, in one direction (migrate or revert), to session
 * rollout files, SQLite databases and the global state file. If a step throws, it puts back
 * whatever had been written. write_all records each finished step in Written, so undo_all reverses
 * exactly those steps, in the opposite direction and last first. The undo carries on past its own
 * failures and collects their texts, so the result holds both the write's failure and every undo
 * failure.
 */
#include "codex_history/history_writes.h"

#include <cassert>
#include <exception>
#include <utility>

#include "base/app_error.h"
#include "codex_history/history_db_writes.h"

namespace orvane {

namespace {

// The undo runs each step in the direction opposite to the write.
RewriteDirection opposite(RewriteDirection direction) {
  return direction == RewriteDirection::Migrate ? RewriteDirection::Revert : RewriteDirection::Migrate;
}

// The texts the global state file must hold before and gets after a write in `direction`.
std::pair<const std::string&, const std::string&> global_texts(const GlobalStatePlan& global,
                                                               RewriteDirection direction) {
  // For example, a Revert write expects migrated_text in the file and leaves original_text.
  if (direction == RewriteDirection::Migrate) return {global.original_text, global.migrated_text};
  return {global.migrated_text, global.original_text};
}

// The digest a rollout write left, kept so the undo can require the file to still hold exactly
// that.
struct RewrittenRollout {
  size_t index;           // in the rollouts
  StoredText new_digest;  // in the store, like the rest of the file's record
};

// Lists only steps that finished, or that replaced a file before failing, so the undo touches
// nothing else.
struct Written {
  std::vector<RewrittenRollout> rollouts;
  std::vector<const DatabasePlan*> databases;
};

void write_all(const HistoryWriteSteps& steps, const StoredRollouts& rollouts,
               const std::vector<DatabasePlan>& databases, const std::optional<GlobalStatePlan>& global_state,
               SegmentStore& store, FileOperations& ops, Written& written, HistoryWriteResult& result) {
  for (size_t i = 0; i < rollouts.size(); ++i) {
    const RolloutPlan rollout = rollouts.get(i, store);
    std::string digest;
    try {
      digest = apply_session_line_changes(rollout.path, rollout.lines, steps.direction, store, rollout.fingerprint,
                                          std::nullopt, rollout.modified, ops);
    } catch (const ReplacedWithoutFolderSync& replaced) {
      written.rollouts.push_back({i, store.put(replaced.new_digest)});  // in place: undone like the rest
      throw;
    }
    written.rollouts.push_back({i, store.put(digest)});
    ++result.files;
    result.lines += rollout.lines.size();
  }
  for (const DatabasePlan& database : databases) {
    // Databases with no planned change are not opened.
    if (!database.changes.has_changes()) continue;
    SqliteDatabase db = open_codex_state_readwrite(database.path);
    SqliteTransaction transaction(db);
    write_guarded_database_changes(db, database.changes, steps.direction, steps.row_changed);
    transaction.commit();
    // Listed only after commit, so a database whose write threw is not in the undo list. The
    // pointer stays valid because the caller's databases vector outlives the undo in
    // write_history_changes.
    written.databases.push_back(&database);
    result.rows += database.changes.counted_rows();
  }
  if (global_state) {
    const auto [expected, text] = global_texts(*global_state, steps.direction);
    // The file keeps its modification time, as the rollout files do.
    try {
      write_global_state_guarded(global_state->path, expected, text, global_state->modified,
                                 steps.global_state_refusal, ops);
    } catch (const ReplacedWithoutFolderSync&) {
      result.global_state = true;  // in place: undone like the rest
      throw;
    }
    result.global_state = true;
  }
}

// Puts back what was written, last first; returns the texts of the undo's own failures.
std::vector<std::string> undo_all(const HistoryWriteSteps& steps, const StoredRollouts& rollouts,
                                  const std::optional<GlobalStatePlan>& global_state, SegmentStore& store,
                                  FileOperations& ops, const Written& written, bool global_state_written) {
  // Written implies present: `write_all` writes the global state file only when there is one.
  assert(!global_state_written || global_state.has_value());
  std::vector<std::string> failures;
  const RewriteDirection back = opposite(steps.direction);
  // This is the write order reversed: global state first, then databases and rollouts last first.
  // Each failure is kept and the undo goes on.
  if (global_state_written) {
    const auto [expected, text] = global_texts(*global_state, back);
    try {
      write_global_state_guarded(global_state->path, expected, text, global_state->modified,
                                 steps.global_state_undo_refusal, ops);
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  for (auto it = written.databases.rbegin(); it != written.databases.rend(); ++it) {
    try {
      SqliteDatabase db = open_codex_state_readwrite((*it)->path);
      SqliteTransaction transaction(db);
      write_guarded_database_changes(db, (*it)->changes, back, steps.undo_row_changed);
      transaction.commit();
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  for (auto it = written.rollouts.rbegin(); it != written.rollouts.rend(); ++it) {
    try {
      const RolloutPlan rollout = rollouts.get(it->index, store);
      // The digest left by the write is passed as what the file must hold now.
      apply_session_line_changes(rollout.path, rollout.lines, back, store, store.get(it->new_digest),
                                 rollout.fingerprint, rollout.modified, ops);
    } catch (const std::exception& e) {
      failures.push_back(failure_display_text(e));
    }
  }
  return failures;
}

}  // namespace

HistoryWriteResult write_history_changes(const HistoryWriteSteps& steps, const StoredRollouts& rollouts,
                                         const std::vector<DatabasePlan>& databases,
                                         const std::optional<GlobalStatePlan>& global_state, SegmentStore& store,
                                         FileOperations& ops) {
  assert(steps.complete());
  HistoryWriteResult result;
  Written written;
  try {
    write_all(steps, rollouts, databases, global_state, store, ops, written, result);
  } catch (const std::exception& failure) {
    result.failure = failure_display_text(failure);
    // result.global_state doubles as the flag that the global state file was written; the counts
    // in result stay those of the partial write.
    result.undo_failures = undo_all(steps, rollouts, global_state, store, ops, written, result.global_state);
  }
  return result;
}

}  // namespace orvane
