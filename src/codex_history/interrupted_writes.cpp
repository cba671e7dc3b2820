/*
 * Finds the candidate databases that have a hot journal and plays each one back, taking the
 * history lock only once one is found. The lock lives in `lock` until the function returns, so it
 * is held through the Codex check and the whole playback.
 */
#include "codex_history/interrupted_writes.h"

#include <optional>

#include "base/app_error.h"
#include "codex_history/codex_sqlite.h"
#include "codex_history/database_scan.h"
#include "codex_history/operation_lock.h"

namespace orvane {

void roll_back_interrupted_writes(const std::vector<std::filesystem::path>& databases) {
  for (const auto& database : databases) roll_back_interrupted_write(database);
}

void roll_back_interrupted_writes_when_idle(const CodexLocations& locations, const CodexRunningCheck& codex_running) {
  std::vector<std::filesystem::path> interrupted;
  for (const auto& database : candidate_databases(locations)) {
    if (has_hot_journal(database)) interrupted.push_back(database);
  }
  if (interrupted.empty()) return;
  std::optional<OperationLock> lock;
  try {
    lock.emplace(acquire_history_migration_lock(locations.codex_home));
  } catch (const AppError&) {
    return;  // a migration or restore runs: the journal may be its own
  }
  // Checked only once the lock is held, so no migration or restore can start between this check
  // and the playback.
  if (codex_running()) return;
  roll_back_interrupted_writes(interrupted);
}

}  // namespace orvane
