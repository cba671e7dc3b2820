#pragma once
// Configuration backups: the current files of one tool sealed into `backups/{id}.zelkbackup` with a
// row in table `backups`, pruned to 30 per tool (official baselines are never pruned), and restored
// with a second pass that reads every file back and compares it with the backup.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/backup_rows.h"
#include "local_state/database.h"
#include "base/file_operations.h"
#include "local_state/keychain.h"
#include "local_state/pending_change.h"
#include "local_state/provider.h"
#include "local_state/switch_lock.h"
#include "configuration/backup_manifest.h"

namespace orvane {

inline constexpr std::string_view kBackupExtension = ".zelkbackup";
inline constexpr size_t kBackupsKeptPerTool = 30;

inline constexpr std::string_view kBackupNotFound = "备份不存在或已被清理";
inline constexpr std::string_view kBackupMetadataMismatch = "备份元数据不匹配，已拒绝恢复";
inline constexpr std::string_view kBackupPathRefusedRestore = "备份包含不受支持的配置路径，已拒绝恢复";
inline constexpr std::string_view kBackupPathRefusedVerify = "备份包含不受支持的配置路径，已拒绝复核";
inline constexpr std::string_view kBackupContentsDamaged = "备份文件内容已损坏";
inline constexpr std::string_view kRestoreVerifyMismatch = "回滚后复核失败：磁盘配置与安全快照不一致";
inline constexpr std::string_view kRestoreVerifyStillExists = "回滚后复核失败：原本不存在的配置文件仍然存在";

// What backups reach outside themselves. The application builds it from its state; tests build it
// directly. `db`, `keychain`, `ops` and `managed_paths` are always set.
struct BackupContext {
  Database* db = nullptr;
  Keychain* keychain = nullptr;
  std::filesystem::path backups_dir;
  std::filesystem::path home_dir;
  // The files a backup of this tool covers, as the tool's adapter names them now.
  std::function<std::vector<std::filesystem::path>(Provider)> managed_paths;
  FileOperations* ops = &system_file_operations();
  // The tool's switch lock, taken by `restore_backup` so that a restore never interleaves with a switch
  // of the same tool (their records of a change in progress are one per tool) nor with the dashboard's
  // repair reading half-restored files. Needed only by `restore_backup`.
  std::function<SwitchLock&(Provider)> switch_lock;
};

struct RestoreResult {
  std::vector<std::string> restored_files;
  std::string restart_hint;
  Provider provider = Provider::Codex;
  // When the restore was committed as the tool's last activation (RFC 3339 text).
  std::string activated_at;
  // The copy of the files the restore replaced, made first.
  BackupEntry safety_backup;
};

// "请重启 Codex 使配置生效" and the like.
std::string_view restart_hint(Provider provider);

// A change the caller is about to make to the tool's files, with the backup being created as its way
// back. It is recorded in the same commit as the backup's row, so that a process dying before the
// change's own commit leaves the next start what it needs to undo it.
struct PlannedChange {
  PendingChangeKind kind = PendingChangeKind::Switch;
  std::string target;  // the connection switched to, or the backup restored
  // What each file will hold afterwards (its fingerprint, none when removed); a file not named keeps
  // its contents.
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> after;
};

// Captures, seals and writes the current files of the tool whose switch lock is held, inserts the row
// (with the record of `change`, when given), then prunes (never the backup `keep`, which a caller is
// about to restore). A failure before the row is inserted leaves nothing behind; a pruning failure is
// returned although the new backup exists. With a `change`, a tool holding a record of a change this
// version cannot read is refused (see local_state/pending_change.h) and nothing is left behind.
BackupEntry create_config_backup_file(const BackupContext& ctx, const HeldSwitchLock& tool,
                                      const std::optional<std::string>& connection_id,
                                      std::string_view connection_name,
                                      const std::optional<std::string>& keep = std::nullopt,
                                      const PlannedChange* change = nullptr);

// Reads, opens and parses the row's backup file; a version other than 1, another tool or a tool this
// version does not know is refused.
BackupManifest read_backup_manifest(const BackupContext& ctx, const BackupEntry& entry);

// Writes the backup's files back (refusing, before any write, a backup that names a path the tool
// does not manage or holds undecodable contents), then reads every file again and compares it with
// the backup. `tool` is the proof of holding the lock of the backup's tool: a restore must not
// interleave with a switch of that tool. Answers the restored paths shown relative to the home
// directory.
std::vector<std::string> restore_config_snapshot(const BackupContext& ctx, const HeldSwitchLock& tool,
                                                 const BackupEntry& entry);

// The restore command without its argument decoding: safety backup of the current files, restore,
// bookkeeping; on failure the safety backup is put back. Holds the tool's switch lock throughout.
RestoreResult restore_backup(const BackupContext& ctx, std::string_view backup_id);

}  // namespace orvane
