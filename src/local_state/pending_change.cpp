#include "local_state/pending_change.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "local_state/stored_row.h"

namespace orvane {

namespace {

std::string setting_key(Provider provider) { return fmt::format("pending_change:{}", provider_text(provider)); }

SortedJson optional_text_json(const std::optional<std::string>& value) {
  return value ? SortedJson(*value) : SortedJson(nullptr);
}

std::string serialize(const PendingChange& change) {
  SortedJson files = SortedJson::array();
  for (const PendingFile& f : change.files) {
    files.push_back({{"path", f.path}, {"before", optional_text_json(f.before)}, {"after", optional_text_json(f.after)}});
  }
  return SortedJson{{"kind", change.kind == PendingChangeKind::Restore ? "restore" : "switch"},
                    {"backupId", change.backup_id},
                    {"target", change.target},
                    {"files", std::move(files)}}
      .dump();
}

// A fingerprint as `serialize` writes it: a text, or null for a file that did not exist. Anything else,
// a missing member included, is no record of ours: taken for "did not exist", it would have the file
// removed.
bool read_pending_fingerprint(const SortedJson& file, const char* name, std::optional<std::string>& out) {
  const auto it = file.find(name);
  if (it == file.end() || !(it->is_null() || it->is_string())) return false;
  if (it->is_string()) out = it->get<std::string>();
  return true;
}

// The body of a record of a known kind as `serialize` writes it; false when a part is missing or of
// another type.
bool read_pending_body(const SortedJson& json, PendingChange& change) {
  const SortedJson backup_id = json.value("backupId", SortedJson());
  const SortedJson target = json.value("target", SortedJson());
  const SortedJson files = json.value("files", SortedJson());
  if (!backup_id.is_string() || backup_id.get_ref<const std::string&>().empty() || !target.is_string() ||
      !files.is_array()) {
    return false;
  }
  for (const SortedJson& f : files) {
    PendingFile file;
    if (!f.is_object() || !f.value("path", SortedJson()).is_string()) return false;
    file.path = f.at("path").get<std::string>();
    if (!read_pending_fingerprint(f, "before", file.before) || !read_pending_fingerprint(f, "after", file.after)) return false;
    change.files.push_back(std::move(file));
  }
  change.backup_id = backup_id.get<std::string>();
  change.target = target.get<std::string>();
  return true;
}

PendingChange parse(Provider provider, const StoredSetting& stored) {
  PendingChange change;
  change.provider = provider;
  if (stored.unreadable) {
    change.unreadable = fmt::format("存储的值是 {}", *stored.unreadable);
    return change;
  }
  const SortedJson json = SortedJson::parse(stored.text, nullptr, false);
  const SortedJson kind = json.is_object() ? json.value("kind", SortedJson()) : SortedJson();
  if (kind == "switch" || kind == "restore") {
    change.kind = kind == "restore" ? PendingChangeKind::Restore : PendingChangeKind::Switch;
    if (read_pending_body(json, change)) return change;
    // Dropping it would leave the files the change replaced as they are, the undo it stands for lost;
    // the backup it names may be there all the same.
    change.files.clear();
    change.unreadable = fmt::format("类型“{}”的内容无法读取", kind.get_ref<const std::string&>());
  } else if (kind.is_string()) {
    change.unreadable = fmt::format("类型“{}”", shown_stored_text(kind.get_ref<const std::string&>()));
  } else {
    change.unreadable = "格式无法识别";
  }
  // Only read so that retention keeps the backup the writer may need to finish its change.
  change.backup_id.clear();
  if (json.is_object() && json.value("backupId", SortedJson()).is_string()) {
    change.backup_id = json.at("backupId").get<std::string>();
  }
  return change;
}

// The tool's record as it stands inside the caller's lock; none without one.
std::optional<PendingChange> stored_pending_change(DatabaseLock& lock, Provider provider) {
  const std::optional<StoredSetting> stored = read_app_setting(lock, setting_key(provider));
  if (!stored) return std::nullopt;
  return parse(provider, *stored);
}

}  // namespace

std::string pending_fingerprint(std::string_view bytes) { return sha256_hex(bytes); }

bool pending_change_is_understood(const PendingChange& change) { return !change.unreadable; }

std::string unknown_pending_change_refusal(const PendingChange& change) {
  const std::string_view tool = provider_display_name(change.provider);
  return fmt::format(
      "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留；在写下它的较新版本 Orvane "
      "完成或撤销该更改之前，不能切换或恢复 {0} 的配置",
      tool, change.unreadable.value_or(""));
}

std::string unknown_pending_change_note(const PendingChange& change) {
  const std::string_view tool = provider_display_name(change.provider);
  return fmt::format(
      "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留，未做任何处理；在写下它的较新版本 "
      "Orvane 完成或撤销该更改之前，{0} 的切换和备份恢复都会被拒绝，手动备份和其他工具不受影响",
      tool, change.unreadable.value_or(""));
}

void store_pending_change(DatabaseLock& lock, const PendingChange& change) {
  if (auto stored = stored_pending_change(lock, change.provider); stored && !pending_change_is_understood(*stored)) {
    throw message_error(unknown_pending_change_refusal(*stored));
  }
  upsert_app_setting(lock, setting_key(change.provider), serialize(change));
}

void clear_pending_change(DatabaseLock& lock, Provider provider) {
  // Another version's record is never this change's to end.
  if (auto stored = stored_pending_change(lock, provider); stored && !pending_change_is_understood(*stored)) return;
  delete_app_setting(lock, setting_key(provider));
}

void clear_pending_change(Database& db, Provider provider) {
  DatabaseLock lock = db.lock_database();
  clear_pending_change(lock, provider);
}

std::vector<PendingChange> pending_changes(Database& db) {
  std::vector<PendingChange> out;
  for (Provider provider : kAllProviders) {
    if (auto stored = db.read_app_setting(setting_key(provider))) out.push_back(parse(provider, *stored));
  }
  return out;
}

bool is_pending_change_setting(std::string_view key) {
  for (Provider provider : kAllProviders) {
    if (key == setting_key(provider)) return true;
  }
  return false;
}

}  // namespace orvane
