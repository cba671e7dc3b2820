/*
 * Builds, writes and reads the sealed history backup, whose plaintext is one JSON manifest. A plan
 * becomes a header through manifest_header_from_plan. ManifestWriter then emits the manifest text
 * piece by piece into a BackupSealer feeding an AtomicFileWriter, so rollout line texts never form
 * one document. Reading runs the decrypted plaintext through parse_manifest_stream. Its parser
 * callback removes each line record, rollout and database record as it closes and passes it to a
 * ManifestVisitor. Each public reader picks a visitor: one keeps everything in memory, one moves
 * texts into a SegmentStore, one only counts. The backup key is wiped on both the success and the
 * failure path.
 */
#include "codex_history/history_backup.h"

#include <cassert>
#include <functional>
#include <istream>
#include <iterator>

#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/backup_stream.h"
#include "base/json_error_text.h"
#include "base/json_failure.h"
#include "base/json_parse.h"
#include "base/json_reader.h"
#include "base/json_string_writer.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/text_position.h"
#include "base/time_text.h"
#include "base/uuid.h"
#include "codex_history/rollout_scan.h"
#include "local_state/backup_master_key.h"

namespace orvane {

namespace fs = std::filesystem;
namespace jr = json_reader;

namespace {

// Databases with no counted rows are left out, so the manifest lists only databases that change.
std::vector<DatabaseBackup> database_backups_from_plan(const std::vector<DatabasePlan>& databases) {
  std::vector<DatabaseBackup> out;
  for (const auto& database : databases) {
    if (database.changes.counted_rows() == 0) continue;
    out.push_back(DatabaseBackup{path_text(database.path), database.changes});
  }
  return out;
}

}  // namespace

// The header gets a fresh id and the current time but no rollouts. write_plan_backup streams the
// rollouts from the plan.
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

// ManifestWriter writes these same members as separate pieces, so a member added or renamed here
// must also change there.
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

std::string dump_strict(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    throw AppError::json("备份清单中的值不是有效的 UTF-8");  // the writer's text would quote the bytes
  }
}

// The manifest as compact JSON text, the same bytes as `manifest_to_json(...).dump()`, handed out in
// pieces: one line record or one database record at a time.
class ManifestWriter {
 public:
  // The header is emptied of its lists so the dumped text ends in empty rollouts, databases and
  // globalState. Only the part up to and including the opening bracket of rollouts is sent out.
  // The lists come from later calls, and finish receives the databases and global state as
  // arguments.
  ManifestWriter(std::function<void(std::string_view)> out, const HistoryBackupManifest& header)
      : out_(std::move(out)) {
    HistoryBackupManifest head = header;
    head.rollouts.clear();
    head.databases.clear();
    head.global_state.reset();
    const std::string text = dump_strict(manifest_to_json(head));
    // `text` reads {...,"rollouts":[],"databases":[],"globalState":null}: the rollouts go between the
    // first pair of brackets.
    const std::string marker = "\"rollouts\":[";
    const size_t at = text.find(marker);
    // The marker is missing only if the shape of manifest_to_json's output changes.
    if (at == std::string::npos) throw AppError::json("备份清单的结构无效");
    out_(std::string_view(text).substr(0, at + marker.size()));
  }

  // Calls come in the order of the text: begin_rollout, its add_line calls, end_rollout, each rollout in
  // turn, then finish once. Another order would write a manifest no reader accepts.
  void begin_rollout(const std::string& path) {
    assert(!in_rollout_ && !finished_);
    in_rollout_ = true;
    // A comma goes before every rollout except the first, and the path is quoted through
    // dump_strict so a path that is not valid UTF-8 throws.
    out_(first_rollout_ ? "{\"path\":" : ",{\"path\":");
    first_rollout_ = false;
    out_(dump_strict(Json(path)));
    out_(",\"lines\":[");
    first_line_ = true;
  }
  // Written directly rather than through a document: the two segments of a line are long texts
  // that would otherwise be copied into it and escaped a character at a time.
  void add_line(const SessionMetaLineChange& line) {
    assert(in_rollout_);
    // These texts are not passed through dump_strict, so their UTF-8 is checked here before
    // anything of the line is sent out.
    for (const std::string* text : {&line.source_provider, &line.original_segment, &line.migrated_segment}) {
      if (utf8_fault(*text)) throw AppError::json("备份清单中的值不是有效的 UTF-8");
    }
    // One member buffer is reused for each line record, and the whole record goes out in a single
    // call.
    std::string& record = line_text_;
    record.clear();
    record += first_line_ ? "{\"index\":" : ",{\"index\":";
    first_line_ = false;
    record += std::to_string(line.index);
    record += ",\"sourceProvider\":";
    append_json_string(record, line.source_provider);
    record += ",\"originalSegment\":";
    append_json_string(record, line.original_segment);
    record += ",\"migratedSegment\":";
    append_json_string(record, line.migrated_segment);
    record += "}";
    out_(record);
  }
  void end_rollout() {
    assert(in_rollout_);
    in_rollout_ = false;
    // Closes this rollout's lines array and its object.
    out_("]}");
  }

  void finish(const std::vector<DatabaseBackup>& databases, const std::optional<GlobalStateBackup>& global) {
    assert(!in_rollout_ && !finished_);
    finished_ = true;
    // Closes the rollouts array, which stays empty if no rollout was begun.
    out_("],\"databases\":[");
    bool first = true;
    for (const auto& database : databases) {
      out_(first ? "{\"path\":" : ",{\"path\":");
      first = false;
      out_(dump_strict(Json(database.path)));
      const DatabaseChanges& c = database.changes;
      // Each database entry has its path followed by five lists in this fixed order, each written
      // even when empty.
      list("rows", c.rows);
      list("metadataRepairs", c.metadata_repairs);
      list("catalogInserts", c.catalog_inserts);
      list("catalogMetadataChanges", c.catalog_metadata_changes);
      list("catalogSyncStateChanges", c.catalog_sync_state_changes);
      out_("}");
    }
    out_("],\"globalState\":");
    if (global) {
      Json entry = Json::object();
      entry["path"] = global->path;
      entry["originalText"] = global->original_text;
      entry["migratedText"] = global->migrated_text;
      out_(dump_strict(entry));
    } else {
      out_("null");
    }
    out_("}");
  }

 private:
  template <typename List>
  void list(const char* name, const List& records) {
    // The leading comma is right because a list always follows the path member.
    out_(",\"");
    out_(name);
    out_("\":[");
    bool first = true;
    for (const auto& record : records) {
      if (!first) out_(",");
      first = false;
      out_(dump_strict(to_json(record)));
    }
    out_("]");
  }

  std::function<void(std::string_view)> out_;
  std::string line_text_;
  bool first_rollout_ = true;
  bool first_line_ = true;
  bool in_rollout_ = false;
  bool finished_ = false;
};

// Seals what `produce` writes into the backup file of `header`, as it is written.
void seal_to_file(const CodexLocations& locations, const HistoryBackupManifest& header, Keychain& keychain,
                  const std::function<void(ManifestWriter&)>& produce,
                  FileOperations& ops = system_file_operations()) {
  BackupKey key = backup_master_key(keychain);
  try {
    // The file is committed only after the sealer finishes, so a throw from `produce` or the
    // sealer skips the commit. Text flows from the writer through `sealer.update` into
    // `file.write`.
    AtomicFileWriter file(history_backup_path(locations, header.id), 0600, ops);
    BackupSealer sealer(key, [&](std::string_view bytes) { file.write(bytes); });
    ManifestWriter writer([&](std::string_view text) { sealer.update(text); }, header);
    produce(writer);
    sealer.finish();
    file.commit();
  } catch (...) {
    // The key is wiped before the exception goes on, as it is after a normal return below.
    OPENSSL_cleanse(key.data(), key.size());
    throw;
  }
  OPENSSL_cleanse(key.data(), key.size());
}

const Json& required_member(const Json& object, const char* name) {
  // A non-object container fails with a type error before the member lookup.
  if (!object.is_object()) jr::fail_type(object, "a map");
  const auto it = object.find(name);
  if (it == object.end()) throw JsonReadError(std::string("missing field `") + name + "`");
  return *it;
}
std::string text_member(const Json& object, const char* name) { return jr::read_string(required_member(object, name)); }
const Json& list_member(const Json& object, const char* name) {
  const Json& list = required_member(object, name);
  if (!list.is_array()) jr::fail_type(list, "a sequence");
  return list;
}

// What the streaming reader hands out besides the manifest's other members.
struct ManifestVisitor {
  std::function<void(SessionMetaLineChange&&)> line;  // each line of the rollout being read, in order
  std::function<void(std::string&&)> rollout_end;     // that rollout's path, after its lines
  SegmentStore* store = nullptr;                      // where the databases' per-thread records go
};

// The members of the manifest other than its rollouts, read from the parsed document.
void read_manifest_members(const Json& doc, HistoryBackupManifest& m) {
  // The version is read as an unsigned 64-bit number, and any value above 255 is rejected with an
  // error naming u8.
  const uint64_t version = jr::read_u64(required_member(doc, "version"));
  if (version > 255) throw JsonReadError("invalid value: integer `" + std::to_string(version) + "`, expected u8");
  m.version = version;
  m.id = text_member(doc, "id");
  m.created_at = text_member(doc, "createdAt");
  m.target_provider = text_member(doc, "targetProvider");
  m.source_snapshot_token = text_member(doc, "sourceSnapshotToken");
  // Every well-formed entry was taken out while parsing; one left here is of the wrong shape.
  for (const auto& entry : list_member(doc, "rollouts")) {
    // The path is read only to check that it is a string; the value is discarded.
    text_member(entry, "path");
    for (const auto& line : list_member(entry, "lines")) read_line_change(line);
  }
  for (const auto& entry : list_member(doc, "databases")) {
    // Database entries also leave the document while parsing, so this only collects ones still
    // present. parse_manifest_stream places these after the streamed entries.
    m.databases.push_back(DatabaseBackup{text_member(entry, "path"), read_database_changes(entry)});
  }
  // A globalState that is absent or null leaves the manifest without global state.
  if (const auto it = doc.find("globalState"); it != doc.end() && !it->is_null()) {
    m.global_state = GlobalStateBackup{text_member(*it, "path"), text_member(*it, "originalText"),
                                       text_member(*it, "migratedText")};
  }
}

// Parses the manifest from the reader's plaintext while the document is built, taking every line
// record, rollout and database record out of it as soon as it is complete: only one line's texts are
// in memory at a time.
// `rewind` puts `source` back at its first byte; `size` is the number of bytes it holds.
HistoryBackupManifest parse_manifest_stream(std::streambuf& source, const std::function<void()>& rewind, uint64_t size,
                                            const ManifestVisitor& visit) {
  HistoryBackupManifest m;
  // Each key event overwrites its depth's slot. At an object's end, the slots above that depth
  // still name the lists that contain it.
  std::vector<std::string> keys;  // the member name last seen at each depth
  DatabaseChanges database;       // the records of the database entry being read
  // With a store, the database records being read spill into it; without one they stay in memory.
  if (visit.store != nullptr) database.spill_to(*visit.store);
  const auto key_at = [&](size_t depth) -> std::string_view {
    return depth < keys.size() ? std::string_view(keys[depth]) : std::string_view();
  };
  const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    limit_json_depth(depth, event);
    const auto d = static_cast<size_t>(depth);
    if (event == Json::parse_event_t::key) {
      if (keys.size() <= d) keys.resize(d + 1);
      keys[d] = parsed.get<std::string>();
      return true;
    }
    if (event != Json::parse_event_t::object_end) return true;
    // A line object closes at depth 4: root member "rollouts" at 1, rollout entry at 2, its
    // "lines" at 3. Returning false drops the object from the document, so only one line's texts
    // are held at a time.
    if (d == 4 && key_at(1) == "rollouts" && key_at(3) == "lines") {
      visit.line(read_line_change(parsed));
      return false;
    }
    // read_database_change reports whether it took the record; a taken record is dropped, and any
    // other record stays in the document for the check below.
    if (d == 4 && key_at(1) == "databases") return !read_database_change(key_at(3), parsed, database);
    // A rollout closes only after all its lines, so rollout_end comes after that rollout's line
    // calls. The path is read only now, after the lines.
    if (d == 2 && key_at(1) == "rollouts") {
      for (const auto& leftover : list_member(parsed, "lines")) read_line_change(leftover);
      visit.rollout_end(text_member(parsed, "path"));
      return false;
    }
    if (d == 2 && key_at(1) == "databases") {
      // The lists must be there, emptied of their records; anything left in them is of the wrong shape.
      read_database_changes(parsed);
      // The finished records move into the manifest. A fresh DatabaseChanges is spilled to the
      // store again for the next entry.
      m.databases.push_back(DatabaseBackup{text_member(parsed, "path"), std::move(database)});
      database = DatabaseChanges{};
      if (visit.store != nullptr) database.spill_to(*visit.store);
      return false;
    }
    return true;
  };
  std::istream in(&source);
  try {
    const Json doc = Json::parse(in, callback);
    // The streamed databases are set aside because read_manifest_members pushes into m.databases.
    // Its entries are appended after them, which keeps the streamed ones first in file order.
    std::vector<DatabaseBackup> databases = std::move(m.databases);
    m.databases.clear();
    read_manifest_members(doc, m);
    databases.insert(databases.end(), std::make_move_iterator(m.databases.begin()),
                     std::make_move_iterator(m.databases.end()));
    m.databases = std::move(databases);
  } catch (const AppError&) {
    throw;
  } catch (const Json::parse_error& e) {
    // The place of the fault, counted over the plaintext once more (it is never quoted).
    const uint64_t offset = e.byte > 0 ? e.byte - 1 : 0;
    rewind();
    TextPosition position;
    uint64_t counted = 0;
    char block[64 * 1024];
    while (counted < offset) {
      const auto n = source.sgetn(block, static_cast<std::streamsize>(std::min<uint64_t>(sizeof block, offset - counted)));
      // A short read stops the count early rather than looping.
      if (n <= 0) break;
      advance_text_position(position, std::string_view(block, static_cast<size_t>(n)));
      counted += static_cast<uint64_t>(n);
    }
    // An offset at or past the plaintext size marks a fault at the end of the input.
    throw AppError::json(json_syntax_error_text(position, offset >= size));
  } catch (...) {
    rethrow_as_json_error("");
  }
  return m;
}

// A text as a stream, for a manifest that is already in memory.
class TextSource : public std::streambuf {
 public:
  // Only the get area is set, so the text is only read through this buffer. The const_cast exists
  // only because setg takes char pointers.
  explicit TextSource(std::string_view text) : text_(text) { rewind(); }
  void rewind() {
    char* begin = const_cast<char*>(text_.data());
    setg(begin, begin, begin + text_.size());
  }

 private:
  std::string_view text_;
};

void require_version_one(const HistoryBackupManifest& m) {
  // Only version 1 is accepted.
  if (m.version != 1) throw message_error("不支持的会话备份版本");
}

HistoryBackupManifest read_manifest_file(const fs::path& path, Keychain& keychain, const ManifestVisitor& visit) {
  BackupKey key = backup_master_key(keychain);
  std::optional<BackupFileReader> reader;
  try {
    // The key is wiped once the reader is constructed or has failed, so it is gone before any
    // parsing.
    reader.emplace(path, key);
  } catch (...) {
    OPENSSL_cleanse(key.data(), key.size());
    throw;
  }
  OPENSSL_cleanse(key.data(), key.size());
  HistoryBackupManifest m =
      parse_manifest_stream(*reader, [&] { reader->rewind(); }, reader->plaintext_size(), visit);
  // The second decryption met the tag of the first: the file did not change between them.
  if (!reader->verified_again()) throw message_error(kBackupUndecryptable);
  // The version is checked only after the whole file has been parsed and verified again.
  require_version_one(m);
  return m;
}

// The visitor that keeps every line with its texts, into `rollouts`.
ManifestVisitor collect_rollouts(std::vector<RolloutBackup>& rollouts, RolloutBackup& current) {
  // Both lambdas capture by reference, so `rollouts` and `current` must outlive the parse. Lines
  // gather in `current`, and at each rollout's end it gets its path, moves into `rollouts` and is
  // reset.
  return {[&](SessionMetaLineChange&& line) { current.lines.push_back(std::move(line)); },
          [&](std::string&& rollout_path) {
            current.path = std::move(rollout_path);
            rollouts.push_back(std::move(current));
            current = RolloutBackup{};
          }};
}

}  // namespace

CodexHistoryBackupSummary summarize_history_backup(const HistoryBackupManifest& m) {
  // session_files is the count of rollouts held in memory, so a header or a streamed read reports
  // 0 here until its caller fills it in.
  CodexHistoryBackupSummary s{m.id, m.created_at, m.target_provider, m.rollouts.size(), 0, 0};
  for (const auto& rollout : m.rollouts) s.session_meta_records += rollout.lines.size();
  for (const auto& database : m.databases) s.sqlite_rows += database.changes.counted_rows();
  return s;
}

fs::path history_backup_path(const CodexLocations& locations, const std::string& id) {
  // The file name is the manifest id plus the backup extension, inside the backup directory.
  return locations.history_backup_dir / (id + "." + kHistoryBackupExtension);
}

CodexHistoryBackupSummary write_history_backup(const CodexLocations& locations, const HistoryBackupManifest& manifest,
                                               Keychain& keychain) {
  // Writes the manifest as held in memory: every rollout in order, then its databases and global
  // state.
  seal_to_file(locations, manifest, keychain, [&](ManifestWriter& writer) {
    for (const auto& rollout : manifest.rollouts) {
      writer.begin_rollout(rollout.path);
      for (const auto& line : rollout.lines) writer.add_line(line);
      writer.end_rollout();
    }
    writer.finish(manifest.databases, manifest.global_state);
  });
  return summarize_history_backup(manifest);
}

CodexHistoryBackupSummary write_plan_backup(const CodexLocations& locations, const HistoryBackupManifest& header,
                                            const HistoryMigrationPlan& plan, SegmentStore& store,
                                            Keychain& keychain, FileOperations& ops) {
  // The header has no rollouts, so its counts start at zero and grow only for the rollouts written
  // below.
  CodexHistoryBackupSummary summary = summarize_history_backup(header);
  seal_to_file(locations, header, keychain, [&](ManifestWriter& writer) {
    for (size_t i = 0; i < plan.rollouts.size(); ++i) {
      // Each rollout is loaded from the store by itself, and rollouts with no lines are skipped
      // entirely.
      const RolloutPlan rollout = plan.rollouts.get(i, store);
      if (rollout.lines.empty()) continue;
      writer.begin_rollout(path_text(rollout.path));
      for (const auto& record : rollout.lines) {
        // Every line must have kept its original text, and both texts must match their recorded
        // SHA-256 digests. Any failure throws before commit, so no backup file is committed.
        if (!record.original) throw AppError::io("未保留原始 session_meta 文本");
        SessionMetaLineChange line{record.index, record.source_provider, store.get(*record.original), {}};
        if (sha256_hex(line.original_segment) != record.original_digest) {
          throw AppError::io("保留的 session_meta 文本与其摘要不符");
        }
        // A line without a stored migrated text has it recomputed from the original for the target
        // provider, then checked against the same digest.
        line.migrated_segment = record.migrated ? store.get(*record.migrated)
                                                : migrate_session_meta_line(line.original_segment, plan.target_provider);
        if (sha256_hex(line.migrated_segment) != record.migrated_digest) {
          throw AppError::io("保留的 session_meta 文本与其摘要不符");
        }
        writer.add_line(line);
      }
      writer.end_rollout();
      ++summary.session_files;
      summary.session_meta_records += rollout.lines.size();
    }
    writer.finish(header.databases, header.global_state);
  }, ops);
  return summary;
}

HistoryBackupManifest parse_history_manifest(std::string_view text) {
  RolloutBackup current;
  std::vector<RolloutBackup> rollouts;
  TextSource source(text);
  // The text is parsed from memory with no store, so database records stay in memory.
  HistoryBackupManifest m =
      parse_manifest_stream(source, [&] { source.rewind(); }, text.size(), collect_rollouts(rollouts, current));
  require_version_one(m);
  m.rollouts = std::move(rollouts);
  return m;
}

HistoryBackupManifest read_history_backup(const fs::path& path, Keychain& keychain) {
  RolloutBackup current;
  std::vector<RolloutBackup> rollouts;
  // The version check happens inside read_manifest_file, after decryption is verified.
  HistoryBackupManifest m = read_manifest_file(path, keychain, collect_rollouts(rollouts, current));
  m.rollouts = std::move(rollouts);
  return m;
}

HistoryBackupManifest read_stored_history_backup(const fs::path& path, Keychain& keychain, SegmentStore& store,
                                                 StoredRollouts& rollouts) {
  RolloutPlan current;
  // The output is reset first, and each completed rollout is added to it with its texts moved into
  // the store. The visitor's store pointer also sends the databases' records there.
  rollouts = StoredRollouts{};
  return read_manifest_file(path, keychain,
                            {[&](SessionMetaLineChange&& line) {
                               current.lines.push_back(store_line_change(line, store));
                             },
                             [&](std::string&& rollout_path) {
                               current.path = std::move(rollout_path);
                               rollouts.add(current, store);
                               current = RolloutPlan{};
                             },
                             &store});
}

CodexHistoryBackupSummary read_history_backup_summary(const fs::path& path, Keychain& keychain) {
  uint64_t files = 0;
  uint64_t lines = 0;
  const HistoryBackupManifest m = read_manifest_file(
      path, keychain, {[&](SessionMetaLineChange&&) { ++lines; }, [&](std::string&&) { ++files; }});
  CodexHistoryBackupSummary summary = summarize_history_backup(m);
  summary.session_files = files;
  summary.session_meta_records = lines;
  return summary;
}

}  // namespace orvane
