#include "configuration/interrupted_changes.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/base64.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/uuid.h"
#include "local_state/pending_change.h"

namespace orvane {

namespace {

// Bytes that may hold an API key are wiped before they are freed.
struct WipedBytes {
  std::string bytes;
  ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// What the file holds now: its fingerprint, none when it does not exist. Unreadable: an AppError.
std::optional<std::string> current_fingerprint(const std::filesystem::path& path) {
  std::optional<FileContents> file = read_file_if_exists(path, kToolFileMaxBytes);
  if (!file) return std::nullopt;
  WipedBytes bytes{std::move(file->bytes)};
  return pending_fingerprint(bytes.bytes);
}

// The file as the backup recorded it: written back, or removed when it did not exist; under the tool's
// switch lock.
void put_back(const HeldSwitchLock&, const FileSnapshot& snapshot, FileOperations& ops) {
  if (!snapshot.existed) {
    struct stat info {};
    const bool absent = ::stat(std::filesystem::path(snapshot.path).c_str(), &info) != 0 && errno == ENOENT;
    if (!absent) ops.remove_file(resolve_write_target(snapshot.path));
    return;
  }
  std::optional<std::string> decoded =
      snapshot.contents_base64 ? base64_decode(*snapshot.contents_base64) : std::nullopt;
  if (!decoded) throw message_error(kBackupContentsDamaged);
  WipedBytes bytes{std::move(*decoded)};
  std::optional<mode_t> mode;
  if (snapshot.unix_mode) mode = static_cast<mode_t>(*snapshot.unix_mode & 07777);
  write_file_atomically(snapshot.path, bytes.bytes, mode, ops);
}

std::string_view change_name(PendingChangeKind kind) {
  return kind == PendingChangeKind::Restore ? "配置恢复" : "配置切换";
}

struct Outcome {
  size_t put_back = 0;
  size_t foreign = 0;
};

// Undoes one record's change; throws when the backup cannot be used (the record then stays).
Outcome undo(const BackupContext& ctx, const HeldSwitchLock& tool, const PendingChange& change,
             const BackupEntry& entry) {
  tool.require_for(change.provider);
  const BackupManifest manifest = read_backup_manifest(ctx, entry);
  if (manifest.files.size() != change.files.size()) throw message_error(kBackupMetadataMismatch);
  const std::vector<std::filesystem::path> managed = ctx.managed_paths(change.provider);
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    if (manifest.files[i].path != change.files[i].path) throw message_error(kBackupMetadataMismatch);
    bool is_managed = false;
    for (const auto& m : managed) is_managed = is_managed || m == std::filesystem::path(manifest.files[i].path);
    if (!is_managed) throw message_error(kBackupPathRefusedRestore);
  }

  Outcome outcome;
  std::vector<size_t> written;
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const PendingFile& file = change.files[i];
    const std::optional<std::string> now = current_fingerprint(file.path);
    if (now == file.before) continue;
    if (now != file.after) {
      ++outcome.foreign;  // changed by someone else since: theirs to keep
      continue;
    }
    put_back(tool, manifest.files[i], *ctx.ops);
    written.push_back(i);
  }
  for (size_t i : written) {
    if (current_fingerprint(change.files[i].path) != change.files[i].before) {
      throw message_error(kRestoreVerifyMismatch);
    }
  }
  outcome.put_back = written.size();
  return outcome;
}

}  // namespace

std::vector<std::string> undo_interrupted_changes(const BackupContext& ctx, ToolSwitchLocks& locks) {
  std::vector<std::string> lines;
  if (ctx.keychain == nullptr) return lines;  // no way to open a backup: left for a start that has one
  for (const PendingChange& change : pending_changes(*ctx.db)) {
    if (!pending_change_is_understood(change)) {
      lines.push_back(unknown_pending_change_note(change));
      continue;
    }
    const std::string_view tool = provider_display_name(change.provider);
    const std::string_view what = change_name(change.kind);
    try {
      // A backup row this version cannot read is no missing one: the record waits with the reason.
      const std::optional<BackupEntry> entry = get_backup_row(*ctx.db, change.backup_id);
      if (!entry) {
        lines.push_back(fmt::format("{} 上次未完成的{}记录缺少切换前备份，无法撤销，已丢弃该记录", tool, what));
        clear_pending_change(*ctx.db, change.provider);
        continue;
      }
      const Outcome outcome = undo(ctx, locks.of(change.provider).hold(), change, *entry);
      clear_pending_change(*ctx.db, change.provider);
      std::string line = fmt::format("{} 上次未完成的{}已在启动时撤销：从切换前备份 {} 恢复了 {} 个文件", tool, what,
                                     entry->id, outcome.put_back);
      if (outcome.foreign > 0) line += fmt::format("，{} 个文件已被其他程序修改，保持原样", outcome.foreign);
      lines.push_back(std::move(line));
    } catch (const AppError& e) {
      lines.push_back(fmt::format("{} 上次未完成的{}未能撤销，将在下次启动时重试：{}", tool, what, e.display()));
    }
  }
  return lines;
}

size_t remove_backup_files_without_row(const BackupContext& ctx, std::filesystem::file_time_type started) {
  size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(ctx.backups_dir, ec);
  if (ec) return 0;
  for (const auto& item : it) {
    const std::filesystem::path& path = item.path();
    // Only names this program gives its backups: anything else in the folder is not ours to judge.
    const std::string stem = path.stem().native();
    if (path.extension() != kBackupExtension || parse_uuid(stem) != stem) continue;
    std::error_code entry_ec;
    if (!item.is_regular_file(entry_ec) || item.last_write_time(entry_ec) >= started || entry_ec) continue;
    try {
      if (get_backup_row(*ctx.db, stem)) continue;
      ctx.ops->remove_file(path);
      ++removed;
    } catch (const AppError&) {  // left for the next start
    }
  }
  return removed;
}

}  // namespace orvane
