#pragma once
// The history backup file: the change records of one migration, sealed in the encrypted backup
// container under the installation's master key, written once before the migration changes anything
// and read back by the backup list and the restore.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_operations.h"
#include "base/json.h"
#include "codex_history/codex_locations.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_records.h"

namespace orvane {

class Keychain;

inline constexpr const char* kHistoryBackupExtension = "zelkhistory";

struct RolloutBackup {
  std::string path;
  std::vector<SessionMetaLineChange> lines;
};

struct DatabaseBackup {
  std::string path;
  DatabaseChanges changes;
};

struct GlobalStateBackup {
  std::string path;
  std::string original_text;
  std::string migrated_text;
};

struct HistoryBackupManifest {
  uint64_t version = 1;
  std::string id;
  std::string created_at;
  std::string target_provider;
  std::string source_snapshot_token;
  std::vector<RolloutBackup> rollouts;
  std::vector<DatabaseBackup> databases;
  std::optional<GlobalStateBackup> global_state;
};

struct CodexHistoryBackupSummary {
  std::string id;
  std::string created_at;
  std::string target_provider;
  uint64_t session_files = 0;
  uint64_t session_meta_records = 0;
  uint64_t sqlite_rows = 0;
};

// The manifest of a plan without its rollouts (a new id, the current time, the plan's databases that
// have row changes, repairs or inserts, and its global state): `write_plan_backup` streams the
// rollouts from the plan and its store, so that the line texts of thousands of sessions are never
// all in memory.
HistoryBackupManifest manifest_header_from_plan(const HistoryMigrationPlan& plan);

Json manifest_to_json(const HistoryBackupManifest& manifest);
// Strict reader of the manifest text; Json errors for a wrong shape, naming the kind of fault and its
// place but never quoting the (decrypted) text; "不支持的会话备份版本" for a version other than 1.
HistoryBackupManifest parse_history_manifest(std::string_view text);

CodexHistoryBackupSummary summarize_history_backup(const HistoryBackupManifest& manifest);

std::filesystem::path history_backup_path(const CodexLocations& locations, const std::string& id);
// Seals the manifest and writes it owner-only as "<id>.zelkhistory" in the history backup directory.
CodexHistoryBackupSummary write_history_backup(const CodexLocations& locations, const HistoryBackupManifest& manifest,
                                               Keychain& keychain);
// `write_history_backup` of `header` with the plan's rollouts: each line's original text from `store`,
// its migrated text computed again from it. The container is sealed and written as the manifest text
// is produced.
CodexHistoryBackupSummary write_plan_backup(const CodexLocations& locations, const HistoryBackupManifest& header,
                                            const HistoryMigrationPlan& plan, SegmentStore& store,
                                            Keychain& keychain, FileOperations& ops = system_file_operations());

// Reading a backup file: the container's tag is checked over the whole file before the manifest is
// parsed from a second, streaming decryption. Errors: Io, the container's, Json (shape or syntax,
// never quoting the text), "不支持的会话备份版本".
HistoryBackupManifest read_history_backup(const std::filesystem::path& path, Keychain& keychain);
// The same manifest without its rollouts, which go to `rollouts` in `store` (path and lines, their texts
// in the store too; no fingerprint or modification time).
HistoryBackupManifest read_stored_history_backup(const std::filesystem::path& path, Keychain& keychain,
                                                 SegmentStore& store, StoredRollouts& rollouts);
// Only the summary (the backup list): nothing of the line texts is kept.
CodexHistoryBackupSummary read_history_backup_summary(const std::filesystem::path& path, Keychain& keychain);

}  // namespace orvane
