#include "codex_history/history_backup.h"

#include <fstream>
#include <iterator>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "local_state/backup_master_key.h"
#include "base/json_error_text.h"
#include "base/json_reader.h"
#include "base/uuid.h"
#include "base/time_text.h"

namespace orvane {

namespace fs = std::filesystem;
namespace jr = json_reader;

std::vector<DatabaseBackup> database_backups_from_plan(const std::vector<DatabasePlan>& databases) {
  std::vector<DatabaseBackup> out;
  for (const auto& database : databases) {
    if (database.changes.counted_rows() == 0) continue;
    out.push_back(DatabaseBackup{path_text(database.path), database.changes});
  }
  return out;
}

HistoryBackupManifest manifest_from_plan(const HistoryMigrationPlan& plan) {
  HistoryBackupManifest manifest = manifest_header_from_plan(plan);
  for (const auto& rollout : plan.rollouts) {
    if (rollout.lines.empty()) continue;
    manifest.rollouts.push_back(RolloutBackup{path_text(rollout.path), rollout.lines});
  }
  return manifest;
}

HistoryBackupManifest manifest_header_from_plan(const HistoryMigrationPlan& plan) {
  HistoryBackupManifest manifest;
  manifest.id = new_uuid_v4();
  manifest.created_at = rfc3339_utc_now();
  manifest.target_provider = plan.target_provider;
  manifest.source_snapshot_token = plan.snapshot_token;
  manifest.databases = database_backups_from_plan(plan.databases);
  if (plan.global_state) {
    manifest.global_state = GlobalStateBackup{path_text(plan.global_state->path), plan.global_state->original_text,
                                              plan.global_state->migrated_text};
  }
  return manifest;
}

Json manifest_to_json(const HistoryBackupManifest& m) {
  Json out = Json::object();
  out["version"] = m.version;
  out["id"] = m.id;
  out["createdAt"] = m.created_at;
  out["targetProvider"] = m.target_provider;
  out["sourceSnapshotToken"] = m.source_snapshot_token;
  Json rollouts = Json::array();
  for (const auto& rollout : m.rollouts) {
    Json entry = Json::object();
    entry["path"] = rollout.path;
    Json lines = Json::array();
    for (const auto& line : rollout.lines) lines.push_back(to_json(line));
    entry["lines"] = std::move(lines);
    rollouts.push_back(std::move(entry));
  }
  out["rollouts"] = std::move(rollouts);
  Json databases = Json::array();
  for (const auto& database : m.databases) {
    Json entry = Json::object();
    entry["path"] = database.path;
    write_database_changes(entry, database.changes);
    databases.push_back(std::move(entry));
  }
  out["databases"] = std::move(databases);
  if (m.global_state) {
    Json global = Json::object();
    global["path"] = m.global_state->path;
    global["originalText"] = m.global_state->original_text;
    global["migratedText"] = m.global_state->migrated_text;
    out["globalState"] = std::move(global);
  } else {
    out["globalState"] = nullptr;
  }
  return out;
}

namespace {

struct RolloutLinesView {
  std::string path;
  const std::vector<SessionMetaLineChange>* lines;
};

// The manifest as compact JSON text, the same as `manifest_to_json(...).dump()`, but written piece by
// piece so that no second tree of every line text is built.
std::string manifest_text(const HistoryBackupManifest& header, const std::vector<RolloutLinesView>& rollouts) {
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::strict); };
  HistoryBackupManifest without_rollouts = header;
  without_rollouts.rollouts.clear();
  const std::string rest = dump(manifest_to_json(without_rollouts));
  // `rest` reads {...,"rollouts":[],"databases":...}: the rollouts go between the brackets.
  const std::string marker = "\"rollouts\":[]";
  const size_t at = rest.find(marker);
  if (at == std::string::npos) throw AppError::json("manifest layout");
  std::string out = rest.substr(0, at + marker.size() - 1);
  bool first_rollout = true;
  for (const auto& rollout : rollouts) {
    if (!first_rollout) out += ',';
    first_rollout = false;
    out += "{\"path\":" + dump(Json(rollout.path)) + ",\"lines\":[";
    bool first_line = true;
    for (const auto& line : *rollout.lines) {
      if (!first_line) out += ',';
      first_line = false;
      out += dump(to_json(line));
    }
    out += "]}";
  }
  out += rest.substr(at + marker.size() - 1);
  return out;
}

CodexHistoryBackupSummary seal_and_write(const CodexLocations& locations, const HistoryBackupManifest& header,
                                         const std::vector<RolloutLinesView>& rollouts, Keychain& keychain) {
  std::string sealed;
  {
    std::string plaintext;
    try {
      plaintext = manifest_text(header, rollouts);
    } catch (const Json::exception&) {
      throw AppError::json("a value is not valid UTF-8");  // the parser's text would quote the bytes
    }
    sealed = encrypt_backup_with_keychain_key(keychain, plaintext);
  }
  write_owner_only_file(history_backup_path(locations, header.id), sealed);
  CodexHistoryBackupSummary summary = summarize_history_backup(header);
  summary.session_files = rollouts.size();
  summary.session_meta_records = 0;
  for (const auto& rollout : rollouts) summary.session_meta_records += rollout.lines->size();
  return summary;
}

const Json& member(const Json& object, const char* name) {
  if (!object.is_object()) jr::fail_type(object, "a map");
  const auto it = object.find(name);
  if (it == object.end()) throw JsonReadError(std::string("missing field `") + name + "`");
  return *it;
}
std::string text_member(const Json& object, const char* name) { return jr::read_string(member(object, name)); }
const Json& list_member(const Json& object, const char* name) {
  const Json& list = member(object, name);
  if (!list.is_array()) jr::fail_type(list, "a sequence");
  return list;
}
}  // namespace

HistoryBackupManifest parse_history_manifest(std::string_view text) {
  HistoryBackupManifest m;
  try {
    Json doc = Json::parse(text);
    const uint64_t version = jr::read_u64(member(doc, "version"));
    if (version > 255) throw JsonReadError("invalid value: integer `" + std::to_string(version) + "`, expected u8");
    m.version = version;
    m.id = text_member(doc, "id");
    m.created_at = text_member(doc, "createdAt");
    m.target_provider = text_member(doc, "targetProvider");
    m.source_snapshot_token = text_member(doc, "sourceSnapshotToken");
    list_member(doc, "rollouts");
    for (auto& entry : doc["rollouts"]) {
      RolloutBackup rollout{text_member(entry, "path"), {}};
      for (const auto& line : list_member(entry, "lines")) rollout.lines.push_back(read_line_change(line));
      m.rollouts.push_back(std::move(rollout));
      entry = nullptr;  // the line texts now live in the manifest only
    }
    for (const auto& entry : list_member(doc, "databases")) {
      m.databases.push_back(DatabaseBackup{text_member(entry, "path"), read_database_changes(entry)});
    }
    if (const auto it = doc.find("globalState"); it != doc.end() && !it->is_null()) {
      m.global_state = GlobalStateBackup{text_member(*it, "path"), text_member(*it, "originalText"),
                                         text_member(*it, "migratedText")};
    }
  } catch (...) {
    rethrow_as_json_error(text);
  }
  if (m.version != 1) throw message_error("不支持的会话备份版本");
  return m;
}

CodexHistoryBackupSummary summarize_history_backup(const HistoryBackupManifest& m) {
  CodexHistoryBackupSummary s{m.id, m.created_at, m.target_provider, m.rollouts.size(), 0, 0};
  for (const auto& rollout : m.rollouts) s.session_meta_records += rollout.lines.size();
  for (const auto& database : m.databases) s.sqlite_rows += database.changes.counted_rows();
  return s;
}

Json summary_to_json(const CodexHistoryBackupSummary& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["createdAt"] = s.created_at;
  out["targetProvider"] = s.target_provider;
  out["sessionFiles"] = s.session_files;
  out["sessionMetaRecords"] = s.session_meta_records;
  out["sqliteRows"] = s.sqlite_rows;
  return out;
}

fs::path history_backup_path(const CodexLocations& locations, const std::string& id) {
  return locations.history_backup_dir / (id + "." + kHistoryBackupExtension);
}

CodexHistoryBackupSummary write_history_backup(const CodexLocations& locations, const HistoryBackupManifest& manifest,
                                               Keychain& keychain) {
  std::vector<RolloutLinesView> rollouts;
  for (const auto& rollout : manifest.rollouts) rollouts.push_back({rollout.path, &rollout.lines});
  return seal_and_write(locations, manifest, rollouts, keychain);
}

CodexHistoryBackupSummary write_plan_backup(const CodexLocations& locations, const HistoryBackupManifest& header,
                                            const HistoryMigrationPlan& plan, Keychain& keychain) {
  std::vector<RolloutLinesView> rollouts;
  for (const auto& rollout : plan.rollouts) {
    if (!rollout.lines.empty()) rollouts.push_back({path_text(rollout.path), &rollout.lines});
  }
  return seal_and_write(locations, header, rollouts, keychain);
}

HistoryBackupManifest read_history_backup(const fs::path& path, Keychain& keychain) {
  std::string plaintext;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AppError::io_errno(errno);
    const std::string container{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw AppError::io_errno(errno);
    plaintext = decrypt_backup_with_keychain_key(keychain, container);
  }
  return parse_history_manifest(plaintext);
}

}  // namespace orvane
