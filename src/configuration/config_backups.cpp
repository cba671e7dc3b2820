#include "configuration/config_backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/base64.h"
#include "base/file_read.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "configuration/relative_display_path.h"
#include "local_state/backup_master_key.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/official_connections.h"
#include "local_state/tool_facts.h"

namespace orvane {

namespace {

// A backup holds each of a tool's files (each read only up to the tool-file limit) in Base64 with
// its manifest, sealed: far below this, whatever the tool.
constexpr size_t kBackupFileMaxBytes = 8 * kToolFileMaxBytes;

// Plaintext that held a tool's files (and so possibly its API key) is wiped before it is freed.
struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

bool is_managed(const std::filesystem::path& path, const std::vector<std::filesystem::path>& managed) {
  for (const auto& m : managed) {
    if (m == path) return true;  // component-wise comparison
  }
  return false;
}

void check_paths(const BackupManifest& manifest, const std::vector<std::filesystem::path>& managed,
                 std::string_view refusal) {
  for (const FileSnapshot& s : manifest.files) {
    if (!is_managed(s.path, managed)) throw message_error(refusal);
  }
}

// The snapshot's bytes; an existing file without decodable contents is damage.
std::string decode_contents(const FileSnapshot& s) {
  std::optional<std::string> bytes = s.contents_base64 ? base64_decode(*s.contents_base64) : std::nullopt;
  if (!bytes) throw message_error(kBackupContentsDamaged);
  return std::move(*bytes);
}

std::vector<std::string> shown_paths(const BackupContext& ctx, const BackupManifest& manifest) {
  std::vector<std::string> out;
  for (const FileSnapshot& s : manifest.files) out.push_back(relative_display_path(s.path, ctx.home_dir));
  return out;
}

void restore_pass(const BackupContext& ctx, const BackupEntry& entry) {
  const BackupManifest manifest = read_backup_manifest(ctx, entry);
  check_paths(manifest, ctx.managed_paths(entry.provider), kBackupPathRefusedRestore);
  // Everything is decoded before the first write, so damaged contents change nothing on disk.
  std::vector<std::optional<std::string>> contents;
  for (const FileSnapshot& s : manifest.files) {
    contents.push_back(s.existed ? std::optional<std::string>(decode_contents(s)) : std::nullopt);
  }
  // A file that already holds what was recorded counts as restored without a write: after a switch
  // whose write failed before changing anything, the restore must not fail on the same full disk or
  // read-only directory and report the intact files as damaged.
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const FileSnapshot& s = manifest.files[i];
    if (contents[i]) {
      std::optional<mode_t> mode;
      if (s.unix_mode) mode = static_cast<mode_t>(*s.unix_mode & 07777);
      std::optional<FileContents> current;
      try {
        current = read_file_if_exists(s.path, kToolFileMaxBytes);
      } catch (const AppError&) {  // unreadable: the write below replaces it
      }
      const bool holds_recorded_bytes = current && current->bytes == *contents[i];
      if (current) OPENSSL_cleanse(current->bytes.data(), current->bytes.size());
      if (!holds_recorded_bytes) {
        write_file_atomically(s.path, *contents[i], mode, *ctx.ops);
      } else if (mode && (current->mode & 07777) != *mode) {
        ctx.ops->set_mode(s.path, *mode);
      }
      OPENSSL_cleanse(contents[i]->data(), contents[i]->size());
    } else {
      // Through a link the file it leads to is what did not exist; the link itself is the user's set-up.
      struct stat info {};
      const bool absent = ::stat(std::filesystem::path(s.path).c_str(), &info) != 0 && errno == ENOENT;
      if (!absent) ctx.ops->remove_file(resolve_write_target(s.path));
    }
  }
}

std::vector<std::string> verify_pass(const BackupContext& ctx, const BackupEntry& entry) {
  const BackupManifest manifest = read_backup_manifest(ctx, entry);
  check_paths(manifest, ctx.managed_paths(entry.provider), kBackupPathRefusedVerify);
  for (const FileSnapshot& s : manifest.files) {
    if (s.existed) {
      WipedText expected{decode_contents(s)};
      WipedText actual;
      try {
        actual.text = read_whole_file(s.path, kToolFileMaxBytes);
      } catch (const AppError& e) {
        throw message_error(fmt::format("回滚后无法复核配置：{}", e.detail()));
      }
      if (actual.text != expected.text) throw message_error(kRestoreVerifyMismatch);
    } else {
      struct stat info {};
      if (::stat(std::filesystem::path(s.path).c_str(), &info) == 0) throw message_error(kRestoreVerifyStillExists);
    }
  }
  return shown_paths(ctx, manifest);
}

// Label of the current configuration for the safety backup taken before a restore.
std::string safety_backup_name(const BackupContext& ctx, Provider provider, const std::optional<std::string>& active) {
  if (!active) return "切换前配置";
  if (*active == official_connection_id(provider)) return std::string(official_connection_name(provider));
  if (auto connection = load_connection(*ctx.db, *active)) return connection->name;
  return "外部或未托管配置";
}

}  // namespace

std::string_view restart_hint(Provider provider) { return tool_facts(provider).restart_hint; }


namespace {

// The backups that retention never removes: `keep`, every tool's official baseline, and the backup of
// every change still in progress (the way back if the process dies before it ends).
std::vector<std::string> protected_backup_ids(const BackupContext& ctx, const std::optional<std::string>& keep) {
  std::vector<std::string> ids;
  if (keep) ids.push_back(*keep);
  for (Provider p : kAllProviders) {
    try {
      if (auto id = official_baseline_backup(*ctx.db, p)) ids.push_back(*id);
    } catch (const AppError&) {  // an unreadable setting protects nothing
    }
  }
  try {
    for (const PendingChange& change : pending_changes(*ctx.db)) ids.push_back(change.backup_id);
  } catch (const AppError&) {
  }
  return ids;
}

// The record of `change` over the captured files: their fingerprints now, and afterwards.
PendingChange pending_change_of(const PlannedChange& change, Provider provider, const std::string& backup_id,
                                const std::vector<FileSnapshot>& files) {
  PendingChange pending{change.kind, provider, backup_id, change.target, {}};
  for (const FileSnapshot& s : files) {
    std::optional<std::string> before;
    if (s.existed) {
      WipedText bytes{decode_contents(s)};
      before = pending_fingerprint(bytes.text);
    }
    std::optional<std::string> after = before;
    for (const auto& [path, fingerprint] : change.after) {
      if (utf8_lossy(path.native()) == s.path) after = fingerprint;  // the snapshot's own spelling of the path
    }
    pending.files.push_back({s.path, std::move(before), std::move(after)});
  }
  return pending;
}

// Inside the caller's transaction: every unprotected backup beyond the newest kept per tool loses its
// file and then its row. A file that cannot be removed stops the walk with its row still there; the
// failure is returned so that the deletes before it are committed, as each would have been on its own.
// `just_created` counts as the newest whatever its time says: with the clock set back since the stored
// backups were taken (or a stored one sharing its second with a larger id), it would otherwise be
// removed by its own pruning, and a failing switch would have nothing to restore.
std::optional<AppError> prune_rows(const BackupContext& ctx, DatabaseLock& lock,
                                   const std::vector<std::string>& protected_ids,
                                   const std::optional<std::string>& just_created) {
  std::vector<BackupEntry> rows = backups_newest_first(lock);
  if (just_created) {
    const auto fresh =
        std::find_if(rows.begin(), rows.end(), [&](const BackupEntry& row) { return row.id == *just_created; });
    if (fresh != rows.end()) std::rotate(rows.begin(), fresh, fresh + 1);
  }
  std::map<Provider, size_t> kept;
  for (const BackupEntry& row : rows) {
    // A backup of a tool this version does not know is the newer version's to keep or prune.
    if (!backup_is_understood(row)) continue;
    if (std::find(protected_ids.begin(), protected_ids.end(), row.id) != protected_ids.end()) continue;
    if (kept[row.provider] < kBackupsKeptPerTool) {
      ++kept[row.provider];
      continue;
    }
    // Pruning deletes only files of ours: a row that names any other place (an edited database, a moved
    // directory) loses its row and nothing else.
    if (lies_directly_in(row.path, ctx.backups_dir)) {
      try {
        ctx.ops->remove_file(row.path);
      } catch (const AppError& e) {
        return e;
      }
    }
    delete_backup_row(lock, row.id);
  }
  return std::nullopt;
}

}  // namespace

BackupEntry create_config_backup_file(const BackupContext& ctx, const HeldSwitchLock& tool,
                                      const std::optional<std::string>& connection_id,
                                      std::string_view connection_name, const std::optional<std::string>& keep,
                                      const PlannedChange* change) {
  const Provider provider = tool.provider();
  assert(ctx.db != nullptr && ctx.keychain != nullptr && ctx.ops != nullptr && ctx.managed_paths);
  BackupManifest manifest;
  manifest.provider = provider;
  manifest.created_at = rfc3339_utc_now();
  const std::string id = new_uuid_v4();
  manifest.files = capture_file_snapshot(ctx.managed_paths(provider));
  std::optional<PendingChange> pending;
  if (change) pending = pending_change_of(*change, provider, id, manifest.files);

  const std::filesystem::path file = ctx.backups_dir / fmt::format("{}{}", id, kBackupExtension);
  {
    WipedText plaintext{serialize_backup_manifest(manifest)};
    for (FileSnapshot& s : manifest.files) {
      if (s.contents_base64) OPENSSL_cleanse(s.contents_base64->data(), s.contents_base64->size());
    }
    const std::string container = encrypt_backup_with_keychain_key(*ctx.keychain, plaintext.text);
    write_owner_only_file(file, container, *ctx.ops);
  }

  BackupEntry entry{id,
                    provider,
                    connection_id,
                    std::string(connection_name),
                    manifest.created_at,
                    static_cast<int64_t>(manifest.files.size()),
                    utf8_lossy(file.native())};
  // The new row and the retention deletes are one durable commit: a switch pays for one, however many
  // old backups go.
  const std::vector<std::string> protected_ids = protected_backup_ids(ctx, keep);
  std::optional<AppError> removal_failure;
  try {
    DatabaseLock lock = ctx.db->lock_database();
    lock.transaction([&] {
      insert_backup_row(lock, entry);
      if (pending) store_pending_change(lock, *pending);
      removal_failure = prune_rows(ctx, lock, protected_ids, entry.id);
    });
  } catch (const AppError&) {
    // Without its row the file could never be listed or pruned.
    try {
      ctx.ops->remove_file(file);
    } catch (const AppError&) {
    }
    throw;
  }
  if (removal_failure) throw *removal_failure;
  return entry;
}

BackupManifest read_backup_manifest(const BackupContext& ctx, const BackupEntry& entry) {
  if (!backup_is_understood(entry)) throw message_error(unknown_backup_refusal(entry, "恢复"));
  const std::string container = read_whole_file(entry.path, kBackupFileMaxBytes);
  WipedText plaintext{decrypt_backup_with_keychain_key(*ctx.keychain, container)};
  BackupManifest manifest = parse_backup_manifest(plaintext.text);
  if (manifest.version != kBackupManifestVersion || manifest.provider != entry.provider) {
    throw message_error(kBackupMetadataMismatch);
  }
  return manifest;
}

std::vector<std::string> restore_config_snapshot(const BackupContext& ctx, const HeldSwitchLock& tool,
                                                 const BackupEntry& entry) {
  // A backup of a tool this version does not know is refused by the first read, whatever lock is held.
  if (backup_is_understood(entry)) tool.require_for(entry.provider);
  restore_pass(ctx, entry);
  return verify_pass(ctx, entry);
}

RestoreResult restore_backup(const BackupContext& ctx, std::string_view backup_id) {
  assert(ctx.db != nullptr && ctx.keychain != nullptr && ctx.ops != nullptr && ctx.managed_paths);
  const std::optional<BackupEntry> entry = get_backup_row(*ctx.db, backup_id);
  if (!entry) throw message_error(kBackupNotFound);
  // Refused before anything is taken or written: the files it holds belong to no tool of this version.
  if (!backup_is_understood(*entry)) throw message_error(unknown_backup_refusal(*entry, "恢复"));
  const Provider provider = entry->provider;
  assert(ctx.switch_lock);
  const HeldSwitchLock tool = ctx.switch_lock(provider).hold();
  const std::optional<std::string> active = active_connection_setting(*ctx.db, provider);

  // The restore is recorded with the safety backup as its way back, for a process that dies half-way.
  PlannedChange change{PendingChangeKind::Restore, entry->id, {}};
  const BackupManifest restoring = read_backup_manifest(ctx, *entry);
  for (const FileSnapshot& s : restoring.files) {
    std::optional<std::string> after;
    if (s.existed) {
      WipedText bytes{decode_contents(s)};
      after = pending_fingerprint(bytes.text);
    }
    change.after.emplace_back(s.path, std::move(after));
  }
  // The safety backup must not prune the backup about to be restored (the oldest of a full set).
  const BackupEntry safety = create_config_backup_file(ctx, tool, active, safety_backup_name(ctx, provider, active),
                                                       entry->id, &change);
  auto put_back_safety = [&] {
    try {
      restore_config_snapshot(ctx, tool, safety);
      clear_pending_change(*ctx.db, provider);  // undone here; nothing left for the next start
    } catch (const std::exception&) {  // the first failure is the one reported
    }
  };

  std::vector<std::string> restored;
  try {
    restored = restore_config_snapshot(ctx, tool, *entry);
  } catch (...) {  // whatever stopped the restore, the files it already wrote are undone
    put_back_safety();
    // A prune running beside this restore may have taken the backup after its row was read.
    std::error_code ec;
    if (!std::filesystem::exists(entry->path, ec) && !ec) throw message_error(kBackupNotFound);
    throw;
  }

  const std::string value = entry->connection_id.value_or(fmt::format("restored:{}", provider_text(provider)));
  const std::string now = rfc3339_utc_now();
  // The restored files, the active connection and the activation time are one change: a database
  // that refuses it gets the files put back as they were.
  try {
    commit_activation(*ctx.db,
                      ActivationCommit{.provider = provider, .value = value, .time = now, .require_target = false});
  } catch (const AppError&) {
    put_back_safety();
    throw;
  }
  return RestoreResult{std::move(restored), std::string(restart_hint(provider)), provider, now, safety};
}

}  // namespace orvane
