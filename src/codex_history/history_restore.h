#pragma once
// The history backups: their list, and the restore that undoes one migration where the Codex data
// still holds exactly what that migration wrote.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_operations.h"
#include "codex_history/codex_locations.h"
#include "codex_history/codex_running.h"
#include "codex_history/history_backup.h"

namespace orvane {

class Keychain;

// Summaries of every readable backup, newest first; unreadable files are left out.
std::vector<CodexHistoryBackupSummary> list_codex_history_backups(const CodexLocations& locations,
                                                                  Keychain& keychain);

// What a restore wrote back.
struct HistoryRestoreResult {
  std::string backup_id;
  uint64_t restored_session_files = 0;
  uint64_t restored_session_meta_records = 0;
  uint64_t restored_sqlite_rows = 0;
  bool restored_global_state = false;
};

// An operation that a dead process left half done is dealt with first
// (`recover_interrupted_history_operation_locked`).
HistoryRestoreResult restore_codex_history(const CodexLocations& locations, const std::string& backup_id,
                                           Keychain& keychain, const CodexRunningCheck& codex_running,
                                           FileOperations& ops = system_file_operations());

// What became of a history operation that a dead process left half done (see history_operation_record.h).
struct HistoryRecovery {
  enum class Outcome {
    Nothing,    // no operation was interrupted
    Recovered,  // its backup was restored: the Codex data is as before the migration
    Postponed,  // not now (history lock busy, Codex running, keychain or disk failing): the record stays
    Refused,    // the data changed since, so the restore refused to overwrite it: the record goes, the
                // backup stays listed for the user
  } outcome;
  std::string text;  // one line for the crash log, empty for Nothing
};

// At start-up: our stale temporary files in the history backup directory go; when an operation was
// interrupted, the history lock is taken (busy: postponed), Codex must not run (else postponed), the
// temporary files in the operation's folders go and its backup is restored. `older_than`: files of
// ours changed before it are stale (the start of this process).
HistoryRecovery recover_interrupted_history_operation(const CodexLocations& locations, Keychain& keychain,
                                                      const CodexRunningCheck& codex_running,
                                                      std::chrono::system_clock::time_point older_than,
                                                      FileOperations& ops = system_file_operations());
// The same with the history lock held and Codex known not to run.
HistoryRecovery recover_interrupted_history_operation_locked(const CodexLocations& locations, Keychain& keychain,
                                                             std::chrono::system_clock::time_point older_than,
                                                             FileOperations& ops = system_file_operations());
// Before a migration or restore (lock held, Codex not running): the recovery above; a postponed one
// stops the operation with its text, so that a half-done operation is never built upon.
void finish_interrupted_history_operation(const CodexLocations& locations, Keychain& keychain, FileOperations& ops);

}  // namespace orvane
