/*
 * Converts the Codex history plan, the migration result, the backup summaries and the restore
 * result into the page's records with camelCase keys. Counts are copied as they are;
 * globalStateWillChange is the only value obtained by a call, asked of the plan.
 */
#include "app/commands/history_json.h"

#include <utility>

namespace orvane {

Json to_json(const HistoryMigrationPlan& plan) {
  Json out = Json::object();
  out["snapshotToken"] = plan.snapshot_token;
  out["targetProvider"] = plan.target_provider;
  out["sessionFilesScanned"] = plan.session_files_scanned;
  out["sessionFilesToChange"] = plan.session_files_to_change;
  out["sessionMetaRecordsToChange"] = plan.session_meta_records_to_change;
  out["sqliteDatabasesScanned"] = plan.sqlite_databases_scanned;
  out["sqliteRowsToChange"] = plan.sqlite_rows_to_change;
  out["globalStateWillChange"] = plan.global_state_will_change();
  out["encryptedContentFiles"] = plan.encrypted_content_files;
  Json providers = Json::array();
  // One entry per source provider, in the plan's order, each with its session meta record count
  // and its SQLite row count.
  for (const auto& p : plan.source_providers) {
    Json entry = Json::object();
    entry["provider"] = p.provider;
    entry["sessionMetaRecords"] = p.session_meta_records;
    entry["sqliteRows"] = p.sqlite_rows;
    providers.push_back(std::move(entry));
  }
  out["sourceProviders"] = std::move(providers);
  // skippedLockedFiles and warnings are passed through as the plan holds them.
  out["skippedLockedFiles"] = plan.skipped_locked_files;
  out["warnings"] = plan.warnings;
  return out;
}

Json to_json(const HistoryMigrationResult& result) {
  Json out = Json::object();
  out["targetProvider"] = result.target_provider;
  out["changedSessionFiles"] = result.changed_session_files;
  out["changedSessionMetaRecords"] = result.changed_session_meta_records;
  out["changedSqliteRows"] = result.changed_sqlite_rows;
  out["changedGlobalState"] = result.changed_global_state;
  // A result without a backup gets null, so the backup key is always present.
  out["backup"] = result.backup ? to_json(*result.backup) : Json(nullptr);
  out["warnings"] = result.warnings;
  return out;
}

Json to_json(const CodexHistoryBackupSummary& summary) {
  Json out = Json::object();
  out["id"] = summary.id;
  out["createdAt"] = summary.created_at;
  out["targetProvider"] = summary.target_provider;
  out["sessionFiles"] = summary.session_files;
  out["sessionMetaRecords"] = summary.session_meta_records;
  out["sqliteRows"] = summary.sqlite_rows;
  return out;
}

// An empty list gives an empty array, and each summary keeps its place in the list.
Json to_json(const std::vector<CodexHistoryBackupSummary>& summaries) {
  Json out = Json::array();
  for (const CodexHistoryBackupSummary& summary : summaries) out.push_back(to_json(summary));
  return out;
}

Json to_json(const HistoryRestoreResult& result) {
  Json out = Json::object();
  out["backupId"] = result.backup_id;
  out["restoredSessionFiles"] = result.restored_session_files;
  out["restoredSessionMetaRecords"] = result.restored_session_meta_records;
  out["restoredSqliteRows"] = result.restored_sqlite_rows;
  out["restoredGlobalState"] = result.restored_global_state;
  return out;
}

}  // namespace orvane
