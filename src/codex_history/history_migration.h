#pragma once
// Carrying out a previewed history migration: checks, encrypted backup, rollout files, databases,
// global state; and on a failure after the backup, the undo of everything already written.
#include <string>

#include "base/file_operations.h"
#include "base/json.h"
#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"

namespace orvane {

class Keychain;

struct HistoryMigrationRequest {
  std::string target_provider;
  std::string snapshot_token;
  bool acknowledge_migration_risks = false;
};

// The command result `CodexHistoryMigrationResult`.
// An operation that a dead process left half done is dealt with first; then the migration records
// itself (history_operation_record.h) between its backup and its first change.
Json apply_history_migration(const CodexLocations& locations, const HistoryMigrationRequest& request,
                             Keychain& keychain, const CodexRunningCheck& codex_running,
                             FileOperations& ops = system_file_operations());

}  // namespace orvane
