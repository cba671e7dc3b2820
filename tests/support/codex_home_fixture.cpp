/*
 * Builds and inspects a throwaway Codex home for history tests. The fixture owns a temporary
 * directory whose .codex folder receives rollout files, a SQLite state database and a global state
 * file, and free helpers write JSON lines and run SQL, each through its own short-lived
 * connection. populate_standard_history fills one fixture with a fixed mix of rollouts, rows and
 * settings. capture_history then walks the home, keeping plain files by content, mode and mtime
 * and databases by their rows, so that two captures can be compared with ==.
 */
#include "support/codex_home_fixture.h"

#include <sys/stat.h>

#include <stdexcept>

#include <sqlite3.h>

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {
// Holds one connection for the length of a helper call; the destructor closes it both on return
// and when a later step throws.
struct Db {
  explicit Db(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  }
  ~Db() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};
}  // namespace

std::map<std::string, FileState> snapshot_files(const fs::path& root) {
  std::map<std::string, FileState> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    // Keys are relative to root, so captures taken in different temporary directories compare
    // equal. st_mode & 07777 keeps the permission, setuid, setgid and sticky bits but drops the
    // file type, and the mtime becomes nanoseconds: 2 s plus 5 ns gives 2000000005.
    out[fs::relative(entry.path(), root).string()] =
        FileState{read_file(entry.path()), info.st_mode & 07777,
                  static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
  return out;
}

void sqlite_exec(const fs::path& database, const std::string& sql) {
  Db db(database);
  char* error = nullptr;
  // Runs every statement in sql, in order. On failure, SQLite's message is copied before
  // sqlite3_free releases it, with "?" when there is none.
  if (sqlite3_exec(db.db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message);
  }
}

// Returns the first column of the first row as text, so an integer 42 comes back as "42". It gives
// "<no row>" for an empty result and "<null>" for SQL NULL, which keeps both apart from an empty
// string.
std::string sqlite_scalar(const fs::path& database, const std::string& sql) {
  Db db(database);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db.db));
  }
  std::string out = "<no row>";
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "<null>";
  }
  sqlite3_finalize(stmt);
  return out;
}

std::map<std::string, std::vector<std::string>> snapshot_rows(const fs::path& database) {
  std::map<std::string, std::vector<std::string>> out;
  Db db(database);
  std::vector<std::string> tables;
  {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
  }
  for (const auto& table : tables) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    // Created before stepping, so an empty table still appears with an empty vector.
    auto& rows = out[table];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < columns; ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        // sqlite3_column_type returns 1 to 5, so slot 0 is never used; a row holding 5 and NULL
        // renders as "integer:5|null:NULL|".
        static const char* kTypes[] = {"", "integer", "real", "text", "blob", "null"};
        row += std::string(kTypes[sqlite3_column_type(stmt, i)]) + ":" +
               (text ? reinterpret_cast<const char*>(text) : "NULL") + "|";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
  }
  return out;
}

// Nothing is escaped, so id and cwd must already be valid inside a JSON string. provider_member is
// a whole raw member such as "model_provider":"openai", appended after source; an empty one leaves
// the payload without a provider.
std::string session_meta_line(const std::string& id, const std::string& provider_member, const std::string& cwd) {
  std::string payload = "{\"id\":\"" + id + "\",\"timestamp\":\"2025-01-02T00:00:00.000Z\",\"cwd\":\"" + cwd +
                        "\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.172.0\",\"source\":\"exec\"";
  if (!provider_member.empty()) payload += "," + provider_member;
  payload += "}";
  return "{\"timestamp\":\"2025-01-02T00:00:00.000Z\",\"type\":\"session_meta\",\"payload\":" + payload + "}";
}

std::string user_message_line(const std::string& text) {
  return "{\"timestamp\":\"2025-01-02T00:00:01.000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"user_message\","
         "\"message\":\"" + text + "\"}}";
}

CodexHomeFixture::CodexHomeFixture() { fs::create_directories(home()); }

CodexLocations CodexHomeFixture::locations() const {
  // The lookup callback answers std::nullopt for every name, so the locations come only from the
  // fixture's own directories.
  return resolve_codex_locations(home(), app_data(), [](const char*) { return std::nullopt; }, root());
}

fs::path CodexHomeFixture::write_rollout(const std::string& id, const std::string& content, bool archived) {
  const fs::path path = archived ? home() / "archived_sessions" / ("rollout-2025-01-02T00-00-00-" + id + ".jsonl")
                                 : home() / "sessions/2025/01/02" / ("rollout-2025-01-02T00-00-00-" + id + ".jsonl");
  write_file(path, content);
  return path;
}

void CodexHomeFixture::create_state_database(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // CREATE TABLE has no IF NOT EXISTS, so a second call on the same path throws. The seed adds one
  // 'local' host and catalog revision 7, and leaves the sync-state table empty.
  sqlite_exec(path, R"sql(
    CREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL DEFAULT 0,
      updated_at INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT 'cli', model_provider TEXT, cwd TEXT,
      title TEXT NOT NULL DEFAULT '', has_user_event INTEGER, archived INTEGER NOT NULL DEFAULT 0,
      git_branch TEXT, created_at_ms INTEGER, updated_at_ms INTEGER, thread_source TEXT, name TEXT);
    CREATE TABLE local_thread_catalog (host_id TEXT NOT NULL, thread_id TEXT NOT NULL, display_title TEXT NOT NULL,
      source_created_at REAL NOT NULL, source_updated_at REAL NOT NULL, cwd TEXT NOT NULL, source_kind TEXT NOT NULL,
      source_detail TEXT, model_provider TEXT NOT NULL, git_branch TEXT, observation_sequence INTEGER NOT NULL,
      missing_candidate INTEGER NOT NULL DEFAULT 0, thread_source TEXT, PRIMARY KEY (host_id, thread_id));
    CREATE TABLE local_thread_catalog_hosts (host_id TEXT PRIMARY KEY, host_kind TEXT NOT NULL);
    CREATE TABLE local_thread_catalog_metadata (id INTEGER PRIMARY KEY, catalog_revision INTEGER);
    CREATE TABLE local_thread_catalog_sync_state (host_id TEXT PRIMARY KEY, watermark_updated_at REAL,
      initial_build_complete INTEGER, observation_sequence INTEGER, last_full_reconciled_at INTEGER);
    INSERT INTO local_thread_catalog_hosts VALUES ('local', 'local');
    INSERT INTO local_thread_catalog_metadata VALUES (1, 7);
  )sql");
}

void CodexHomeFixture::add_thread(const fs::path& db, const std::string& id, const std::string& provider,
                                  const std::string& cwd, int has_user_event) {
  // Values are spliced into the SQL text and must not contain single quotes. For id "t-a" the row
  // gets rollout_path '/r/t-a.jsonl' and title 'title t-a'; a repeated id fails on the primary key
  // and throws.
  sqlite_exec(db, "INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider, cwd, title, "
                  "has_user_event, created_at_ms, updated_at_ms, thread_source) VALUES ('" + id + "', '/r/" + id +
                  ".jsonl', 1700000000, 1700000100, '" + provider + "', '" + cwd + "', 'title " + id + "', " +
                  std::to_string(has_user_event) + ", 1700000000500, 1700000100250, 'user')");
}

fs::path CodexHomeFixture::write_global_state(const std::string& text) {
  const fs::path path = home() / ".codex-global-state.json";
  write_file(path, text);
  return path;
}

}  // namespace orvane::testing

namespace orvane::testing {

StandardHistory populate_standard_history(CodexHomeFixture& f) {
  StandardHistory h;
  // t-a uses CRLF endings including after its last line, t-b is a single line with no ending, and
  // t-c uses LF.
  h.rollout_a = f.write_rollout(
      "t-a", session_meta_line("t-a", "\"model_provider\":\"openai\"", "/work/a") + "\r\n" + user_message_line() +
                 "\r\n" +
                 R"({"timestamp":"2025-01-02T00:00:02.000Z","type":"response_item","payload":{"type":"reasoning","encrypted_content":"gAAAA"}})" +
                 "\r\n");
  h.rollout_b = f.write_rollout("t-b", session_meta_line("t-b", "", "/work/b"), true);
  h.rollout_c = f.write_rollout("t-c", session_meta_line("t-c", "\"model_provider\":\"custom\"", "/work/c") + "\n" +
                                           user_message_line() + "\n");
  ::chmod(h.rollout_a.c_str(), 0640);
  f.create_state_database(f.state_db());
  f.add_thread(f.state_db(), "t-a", "openai", "/old/a", 0);
  f.add_thread(f.state_db(), "t-b", "custom", "/work/b", 0);
  // add_thread always writes the provider as a quoted string, so SQL NULL for t-b needs this
  // separate update.
  sqlite_exec(f.state_db(), "UPDATE threads SET model_provider = NULL WHERE id = 't-b'");
  f.add_thread(f.state_db(), "t-c", "custom", "/work/c", 1);
  // t-c's catalog row names provider 'openai' while its threads row says 'custom'.
  sqlite_exec(f.state_db(),
              "INSERT INTO local_thread_catalog VALUES ('local', 't-c', 'title t-c', 1700000000.5, 1700000100.25, "
              "'/work/c', 'cli', '/r/t-c.jsonl', 'openai', NULL, 3, 0, 'user')");
  // The C++ literal yields the JSON key "C:\\proj\\", which parses to C:\proj\.
  h.global_state = f.write_global_state(
      "{\n  \"project-order\": [\"/work/a\", \"/work/a\", 3],\n  \"electron-workspace-root-labels\": "
      "{\"C:\\\\proj\\\\\": \"P\"},\n  \"projectless-thread-ids\": []\n}\n");
  return h;
}

HistoryState capture_history(const CodexHomeFixture& fixture) {
  HistoryState state;
  for (auto& [path, file] : snapshot_files(fixture.home())) {
    // Databases are compared by rows instead of bytes. Companions such as state_5.sqlite-wal do
    // not end in .sqlite, so they stay in files.
    if (path.ends_with(".sqlite") || path.ends_with(".db")) {
      state.rows[path] = snapshot_rows(fixture.home() / path);
    } else {
      state.files[path] = file;
    }
  }
  return state;
}

}  // namespace orvane::testing
