#pragma once
// Carrying out a previewed history migration: checks, encrypted backup, rollout files, databases,
// global state; and on a failure after the backup, the undo of everything already written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_operations.h"
#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"
#include "codex_history/history_backup.h"

namespace orvane {

class Keychain;

struct HistoryMigrationRequest {
  std::string target_provider;
  std::string snapshot_token;
  bool acknowledge_migration_risks = false;
};

// What a migration changed: all zero, and no backup, when there was nothing to change.
struct HistoryMigrationResult {
  std::string target_provider;
  uint64_t changed_session_files = 0;
  uint64_t changed_session_meta_records = 0;
  uint64_t changed_sqlite_rows = 0;
  bool changed_global_state = false;
  std::optional<CodexHistoryBackupSummary> backup;
  std::vector<std::string> warnings;
};

// An operation that a dead process left half done is dealt with first; then the migration records
// itself (history_operation_record.h) between its backup and its first change.
HistoryMigrationResult apply_history_migration(const CodexLocations& locations, const HistoryMigrationRequest& request,
                                               Keychain& keychain, const CodexRunningCheck& codex_running,
                                               FileOperations& ops = system_file_operations());

}  // namespace orvane
