#include "local_state/pending_change.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json.h"
#include "base/sha256.h"

namespace orvane {

namespace {

std::string setting_key(Provider provider) { return fmt::format("pending_change:{}", provider_text(provider)); }

SortedJson optional_text_json(const std::optional<std::string>& value) {
  return value ? SortedJson(*value) : SortedJson(nullptr);
}

std::optional<std::string> read_optional_text(const SortedJson& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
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

PendingChange parse(Provider provider, const std::string& text) {
  PendingChange change;
  change.provider = provider;
  const SortedJson json = SortedJson::parse(text, nullptr, false);
  const SortedJson kind = json.is_object() ? json.value("kind", SortedJson()) : SortedJson();
  if (kind == "switch" || kind == "restore") {
    change.kind = kind == "restore" ? PendingChangeKind::Restore : PendingChangeKind::Switch;
  } else {
    change.unknown_kind = kind.is_string() ? kind.get<std::string>() : std::string();
    // Only read so that retention keeps the backup the writer may need to finish its change.
    if (json.is_object() && json.value("backupId", SortedJson()).is_string()) {
      change.backup_id = json.at("backupId").get<std::string>();
    }
    return change;
  }
  const SortedJson* files = json.contains("files") ? &json.at("files") : nullptr;
  if (!json.value("backupId", SortedJson()).is_string() || !files || !files->is_array()) return change;
  for (const SortedJson& f : *files) {
    if (!f.is_object() || !f.value("path", SortedJson()).is_string()) return change;
    change.files.push_back({f.at("path").get<std::string>(), read_optional_text(f.value("before", SortedJson())),
                            read_optional_text(f.value("after", SortedJson()))});
  }
  change.backup_id = json.at("backupId").get<std::string>();
  change.target = json.value("target", SortedJson()).is_string() ? json.at("target").get<std::string>() : "";
  return change;
}

// The tool's record as it stands inside the caller's lock; none without one.
std::optional<PendingChange> stored_pending_change(DatabaseLock& lock, Provider provider) {
  Statement stmt = lock.prepare_cached("SELECT value FROM app_settings WHERE key = ?1");
  stmt.bind(1, setting_key(provider));
  if (!stmt.step()) return std::nullopt;
  return parse(provider, stmt.text(0));
}

// "类型“rollback-v3”", or what stands in for a kind the record does not give.
std::string unknown_kind_description(const PendingChange& change) {
  const std::string& kind = change.unknown_kind.value_or("");
  return kind.empty() ? std::string("格式无法识别") : fmt::format("类型“{}”", kind);
}

}  // namespace

std::string pending_fingerprint(std::string_view bytes) { return sha256_hex(bytes); }

bool pending_change_is_understood(const PendingChange& change) { return !change.unknown_kind; }

std::string unknown_pending_change_refusal(const PendingChange& change) {
  const std::string_view tool = provider_display_name(change.provider);
  return fmt::format(
      "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留；在写下它的较新版本 Orvane "
      "完成或撤销该更改之前，不能切换或恢复 {0} 的配置",
      tool, unknown_kind_description(change));
}

std::string unknown_pending_change_note(const PendingChange& change) {
  const std::string_view tool = provider_display_name(change.provider);
  return fmt::format(
      "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留，未做任何处理；在写下它的较新版本 "
      "Orvane 完成或撤销该更改之前，{0} 的切换和备份恢复都会被拒绝，手动备份和其他工具不受影响",
      tool, unknown_kind_description(change));
}

void store_pending_change(DatabaseLock& lock, const PendingChange& change) {
  if (auto stored = stored_pending_change(lock, change.provider); stored && !pending_change_is_understood(*stored)) {
    throw message_error(unknown_pending_change_refusal(*stored));
  }
  lock.prepare_cached(
          "INSERT INTO app_settings(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, setting_key(change.provider))
      .bind(2, serialize(change))
      .run();
}

void clear_pending_change(DatabaseLock& lock, Provider provider) {
  // Another version's record is never this change's to end.
  if (auto stored = stored_pending_change(lock, provider); stored && !pending_change_is_understood(*stored)) return;
  lock.prepare_cached("DELETE FROM app_settings WHERE key = ?1").bind(1, setting_key(provider)).run();
}

void clear_pending_change(Database& db, Provider provider) {
  DatabaseLock lock = db.lock_database();
  clear_pending_change(lock, provider);
}

std::vector<PendingChange> pending_changes(Database& db) {
  std::vector<PendingChange> out;
  for (Provider provider : kAllProviders) {
    if (auto text = db.get_app_setting(setting_key(provider))) out.push_back(parse(provider, *text));
  }
  return out;
}

}  // namespace orvane
