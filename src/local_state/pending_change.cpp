#include "local_state/pending_change.h"

#include <fmt/format.h>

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
  if (!json.is_object()) return change;
  change.kind = json.value("kind", "") == "restore" ? PendingChangeKind::Restore : PendingChangeKind::Switch;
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

}  // namespace

std::string pending_fingerprint(std::string_view bytes) { return sha256_hex(bytes); }

void store_pending_change(DatabaseLock& lock, const PendingChange& change) {
  lock.prepare_cached(
          "INSERT INTO app_settings(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, setting_key(change.provider))
      .bind(2, serialize(change))
      .run();
}

void clear_pending_change(DatabaseLock& lock, Provider provider) {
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
