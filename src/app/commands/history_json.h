#pragma once
// The page's form of the Codex history migration: its preview, its result, the backups and a restore.
#include <vector>

#include "base/json.h"
#include "codex_history/history_backup.h"
#include "codex_history/history_migration.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"

namespace orvane {

// The preview of a plan: snapshotToken, targetProvider, the counts, globalStateWillChange,
// sourceProviders, skippedLockedFiles, warnings.
Json to_json(const HistoryMigrationPlan& plan);
// targetProvider, changedSessionFiles, changedSessionMetaRecords, changedSqliteRows, changedGlobalState,
// backup, warnings.
Json to_json(const HistoryMigrationResult& result);
// id, createdAt, targetProvider, sessionFiles, sessionMetaRecords, sqliteRows.
Json to_json(const CodexHistoryBackupSummary& summary);
Json to_json(const std::vector<CodexHistoryBackupSummary>& summaries);
// backupId, restoredSessionFiles, restoredSessionMetaRecords, restoredSqliteRows, restoredGlobalState.
Json to_json(const HistoryRestoreResult& result);

}  // namespace orvane
