/*
 * Tests the SQLite database that holds connections, backups and app settings. Opening a file
 * upgrades an older connections table and keeps its rows. Rows read back field for field, and
 * lists are ordered and capped. A value this version cannot read is left out of lists, named on
 * load, and kept byte for byte through repairs and switches. raw_sql writes a file through its own
 * connection before Database::open sees it. stored_rows takes quoted snapshots so a test can
 * compare rows before and after. The last tests cover upserting settings and rolling back writes
 * that were never finished.
 */
#include "local_state/database.h"

#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/commands/dashboard_json.h"
#include "app/commands/switching_json.h"
#include "base/app_error.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::failure_of;

// Runs SQL on the file through a separate connection, the way an older build or another tool would.
void raw_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs every statement in a semicolon-separated string, so one call can create
  // tables and fill them.
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  // error stays null on success, and sqlite3_free accepts null.
  sqlite3_free(error);
  sqlite3_close(db);
}

// Joins the CREATE statement of every table and index, sorted by name, into one string, so two
// opens of the same file can be compared: any added or changed column gives a different string.
std::string schema_text(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  stmt.step();
  return stmt.text(0);
}

// Fills only the fields that the table requires, with fixed name, group and endpoint. Optional
// fields keep their defaults, so each test sets the ones it checks.
ConnectionRecord record(std::string id, Provider provider, ConnectionState state, std::string created_at) {
  ConnectionRecord r;
  r.id = std::move(id);
  r.name = "n-" + r.id;
  r.provider = provider;
  r.group_name = "g";
  r.api_endpoint = "https://relay.example/v1";
  r.state = state;
  r.created_at = std::move(created_at);
  return r;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary directory, so this file exists only if the test itself writes
  // it first.
  std::filesystem::path file() const { return dir_ / "zelk-desktop.sqlite3"; }
  testing::TempDir dir_;
};

TEST_F(DatabaseTest, OldTableGainsTheLateColumnsAndKeepsItsRows) {
  // This older table has no reasoning_effort and no remote_key_ownership. Row "b" relies on the
  // column defaults 'zelk' and 'ready'.
  raw_sql(file(), R"(
    CREATE TABLE connections (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider TEXT NOT NULL,
      kind TEXT NOT NULL DEFAULT 'zelk', group_id INTEGER, group_name TEXT NOT NULL, group_platform TEXT,
      api_endpoint TEXT NOT NULL, model TEXT, state TEXT NOT NULL DEFAULT 'ready', created_at TEXT NOT NULL,
      last_activated_at TEXT, remote_api_key_id INTEGER);
    INSERT INTO connections VALUES ('a', 'Old one', 'codex', 'zelk', 7, 'G', 'openai', 'https://x/v1', 'gpt',
      'active', '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00', 42);
    INSERT INTO connections (id, name, provider, group_name, api_endpoint, created_at)
      VALUES ('b', 'Other', 'gemini', 'H', 'https://y', '2024-01-03T00:00:00+00:00');
    CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO app_settings VALUES ('tray_quota:source', 'claude');)");

  auto db = Database::open(file());
  const std::vector<ConnectionRecord> rows = list_connections(*db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a");
  EXPECT_EQ(rows[0].group_id, 7);
  EXPECT_EQ(rows[0].model, std::optional<std::string>("gpt"));
  EXPECT_EQ(rows[0].remote_api_key_id, 42);
  EXPECT_EQ(rows[0].last_activated_at, std::optional<std::string>("2024-01-02T00:00:00+00:00"));
  // A column added on open reads as empty for rows that were already there.
  EXPECT_EQ(rows[0].reasoning_effort, std::nullopt);
  EXPECT_EQ(rows[1].provider, Provider::Gemini);
  EXPECT_EQ(rows[1].state, ConnectionState::Ready);
  // Rows written before the ownership column existed read as Desktop.
  for (const ConnectionRecord& r : rows) EXPECT_EQ(r.remote_key_ownership, RemoteKeyOwnership::Desktop);
  EXPECT_EQ(db->get_app_setting("tray_quota:source"), std::optional<std::string>("claude"));

  // A second start changes nothing.
  const std::string schema = schema_text(*db);
  // The first handle is closed before the same file is opened again, so the second open runs its
  // upgrade on a file it does not share.
  db.reset();
  db = Database::open(file());
  EXPECT_EQ(schema_text(*db), schema);
  EXPECT_EQ(list_connections(*db), rows);
}

TEST_F(DatabaseTest, InsertedRowsReadBackWithEveryField) {
  auto db = Database::open(file());
  ConnectionRecord full = record("id-1", Provider::Claude, ConnectionState::Ready, "2025-05-05T10:00:00+00:00");
  full.kind = ConnectionKind::Zelk;
  // A negative group id checks that the sign survives.
  full.group_id = -5;
  full.group_platform = "anthropic";
  full.model = "m";
  full.reasoning_effort = "high";
  // Fractional seconds are kept as text.
  full.last_activated_at = "2025-05-06T10:00:00.5+00:00";
  // This is 2^53 + 1, which a double cannot hold exactly, so a match shows the value went through
  // as a 64-bit integer.
  full.remote_api_key_id = 9007199254740993;
  full.remote_key_ownership = RemoteKeyOwnership::External;
  insert_connection_row(*db, full);
  EXPECT_EQ(load_connection(*db, "id-1"), full);
  EXPECT_EQ(load_connection(*db, "missing"), std::nullopt);
  // The id is bound, never spliced into the statement.
  EXPECT_EQ(load_connection(*db, "x' OR '1'='1"), std::nullopt);
  EXPECT_THROW(insert_connection_row(*db, full), AppError);  // duplicate primary key
}

TEST_F(DatabaseTest, ConnectionsListActiveFirstThenByCreationText) {
  auto db = Database::open(file());
  insert_connection_row(*db, record("r3", Provider::Codex, ConnectionState::Ready, "2025-03-01T00:00:00+00:00"));
  insert_connection_row(*db, record("a2", Provider::Gemini, ConnectionState::Active, "2025-02-01T00:00:00+00:00"));
  insert_connection_row(*db, record("r1", Provider::Claude, ConnectionState::Ready, "2025-01-01T00:00:00+00:00"));
  insert_connection_row(*db, record("a1", Provider::Codex, ConnectionState::Active, "2025-04-01T00:00:00+00:00"));
  insert_connection_row(*db, record("r2", Provider::Gemini, ConnectionState::Ready, "2025-02-01T00:00:00+00:00"));
  std::vector<std::string> ids;
  for (const ConnectionRecord& r : list_connections(*db)) ids.push_back(r.id);
  // Active rows come first, then rows in ascending order of created_at text. "r2" and "a2" share a
  // time but differ in state, so "a2" leads and "r2" follows "r1".
  EXPECT_EQ(ids, (std::vector<std::string>{"a2", "a1", "r1", "r2", "r3"}));
}

TEST_F(DatabaseTest, BackupsListTheHundredNewest) {
  auto db = Database::open(file());
  {
    DatabaseLock lock = db->lock_database();
    lock.transaction([&] {
      for (int i = 0; i < 150; ++i) {
        char created[40];
        // i / 60 and i % 60 give minutes and seconds, zero-padded so that text order matches i.
        // For example, i = 149 gives "00:02:29".
        std::snprintf(created, sizeof created, "2025-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
        // The values follow the backups columns: id, provider, connection_id, connection_name,
        // created_at, file_count, path.
        lock.prepare("INSERT INTO backups VALUES (?1, 'codex', NULL, 'c', ?2, 2, '/p')")
            .bind(1, "b" + std::to_string(i))
            .bind(2, std::string(created))
            .run();
      }
    });
  }
  const std::vector<BackupEntry> list = list_backups(*db);
  // Of 150 rows only 100 come back, newest first: "b149" down to "b50".
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().id, "b149");
  EXPECT_EQ(list.back().id, "b50");
  EXPECT_EQ(list.front().connection_id, std::nullopt);
  // A NULL connection id shows as JSON null, and field names are camel-cased.
  EXPECT_EQ(to_json(list.front()).dump(),
            R"({"id":"b149","provider":"codex","connectionId":null,"connectionName":"c","createdAt":"2025-01-01T00:02:29+00:00","fileCount":2})");
}

// Values a newer version or a damaged file may leave in a column, each with what it is stored as. The
// tables below are declared without types, as such a version may declare them, so that every storage
// class stays as written (a typed column would turn a number into text).
struct ForeignValue {
  // A SQL expression placed into an INSERT or UPDATE as is.
  const char* sql;
  // The storage class the load error is expected to name.
  const char* stored_as;
};
constexpr ForeignValue kForeignBlob{"x'00ff'", "Blob"};
constexpr ForeignValue kForeignInteger{"42", "Integer"};
constexpr ForeignValue kForeignReal{"4.5", "Real"};
constexpr ForeignValue kForeignNull{"NULL", "Null"};
constexpr ForeignValue kForeignText{"'seven'", "Text"};
// A CAST to TEXT keeps the bytes as they are, so the value is stored as text even though the byte
// ff never appears in UTF-8.
constexpr ForeignValue kForeignNotUtf8{"CAST(x'61ff62' AS TEXT)", "Text（非 UTF-8）"};

// Every column of the rows of `table` that match `where`, as SQLite quotes them: equal only for the same
// bytes.
std::string stored_rows(Database& db, std::string_view table, const std::vector<std::string_view>& columns,
                        std::string_view where = "1") {
  std::string select = "SELECT ";
  // Builds one expression per row, joined by commas. For {"key", "value"} it gives "SELECT
  // quote(key) || ',' || quote(value)". quote() renders 42 and '42' differently and blobs as hex,
  // so equal strings mean equal bytes and equal classes.
  for (size_t i = 0; i < columns.size(); ++i) select += fmt::format("{}quote({})", i ? " || ',' || " : "", columns[i]);
  DatabaseLock lock = db.lock_database();
  // ORDER BY rowid keeps snapshots in a stable order. The table name and the filter are written
  // into the SQL as they are, which fits the fixed literals these tests pass.
  Statement rows = lock.prepare(fmt::format("{} FROM {} WHERE {} ORDER BY rowid", select, table, where));
  std::string out;
  while (rows.step()) out += rows.converted_text(0) + "\n";
  return out;
}

// A row holding a value this version cannot read, in any column: the list goes on without it, a load of
// it says which column, and the row stays byte for byte. Numbers and NULL reach a column only in a table
// declared without types, as a newer version may declare it. One database per column, holding a good
// row "r1" and one row "r{n}" per foreign value.
TEST_F(DatabaseTest, RowsHoldingValuesThisVersionCannotReadAreLeftOutAndKept) {
  // The columns in the order of the connections table. Each error names a column by its 0-based
  // index in this list.
  const std::vector<std::string_view> columns = {"id",         "name",           "provider",          "kind",
                                                 "group_id",   "group_name",     "group_platform",    "api_endpoint",
                                                 "model",      "reasoning_effort", "state",           "created_at",
                                                 "last_activated_at", "remote_api_key_id", "remote_key_ownership"};
  // Required text columns turn down every value that is not UTF-8 text, NULL included.
  const std::vector<ForeignValue> not_text = {kForeignBlob, kForeignInteger, kForeignReal, kForeignNull, kForeignNotUtf8};
  // Optional text columns accept NULL, so NULL is not among the values tried.
  const std::vector<ForeignValue> not_optional_text = {kForeignBlob, kForeignInteger, kForeignReal, kForeignNotUtf8};
  // Optional integer columns accept NULL and integers, so only blob, real and text are tried.
  const std::vector<ForeignValue> not_optional_integer = {kForeignBlob, kForeignReal, kForeignText};
  // Valid values for every column from provider onwards, used for the good row and each foreign
  // row.
  const std::string good = "'codex', 'zelk', 7, 'G', 'openai', 'https://x/v1', 'gpt', NULL, 'ready', '2', NULL, 9, 'server'";
  for (size_t column = 0; column < columns.size(); ++column) {
    SCOPED_TRACE(columns[column]);
    // Index 4 is group_id and index 13 is remote_api_key_id.
    const bool integer = column == 4 || column == 13;
    // Indexes 6, 8, 9 and 12 are group_platform, model, reasoning_effort and last_activated_at.
    const bool optional = integer || column == 6 || column == 8 || column == 9 || column == 12;
    const std::vector<ForeignValue>& values = integer ? not_optional_integer : optional ? not_optional_text : not_text;
    // A new directory for each column, so each database holds only what this round writes.
    testing::TempDir dir;
    const auto path = dir / "db.sqlite3";
    // Bare column names give no type affinity, so every stored class stays as written.
    std::string sql = fmt::format("CREATE TABLE connections ({});", fmt::join(columns, ", ")) +
                      "INSERT INTO connections VALUES ('r1', 'One', " + good + ");";
    // Row ids start at "r2", so values[n - 2] goes with row "r{n}". Each row is written valid,
    // then one column is overwritten.
    for (size_t n = 2; n < values.size() + 2; ++n) {
      sql += fmt::format("INSERT INTO connections VALUES ('r{}', 'Two', {});", n, good) +
             fmt::format("UPDATE connections SET {} = {} WHERE id = 'r{}';", columns[column], values[n - 2].sql, n);
    }
    raw_sql(path, sql);
    auto db = Database::open(path);
    // The snapshot leaves out "r1" by rowid because the repair below turns that row active.
    const std::string stored = stored_rows(*db, "connections", columns, "rowid > 1");

    const std::vector<ConnectionRecord> list = list_connections(*db);
    // Only the good row is listed; no foreign row makes the whole list fail.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "r1");
    // For column 0 the UPDATE changes the id itself, so row "r{n}" no longer exists to be loaded;
    // that column is checked only through the list and the snapshot.
    for (size_t n = 2; n < values.size() + 2 && column != 0; ++n) {
      EXPECT_EQ(failure_of([&] { load_connection(*db, fmt::format("r{}", n)); }),
                fmt::format("连接记录“r{}”本版本无法读取（第 {} 列 {} 的值是 {}），已原样保留", n, column,
                            columns[column], values[n - 2].stored_as));
    }
    // The repair of the tool's states goes on beside them, and leaves them as stored.
    mark_connection_active(*db, Provider::Codex, "r1", "3");
    // The good row becomes active while the foreign rows beside it keep their bytes.
    EXPECT_EQ(list_connections(*db)[0].state, ConnectionState::Active);
    EXPECT_EQ(stored_rows(*db, "connections", columns, "rowid > 1"), stored);
  }
}

TEST_F(DatabaseTest, BackupRowsHoldingValuesThisVersionCannotReadAreLeftOutAndKept) {
  const std::vector<std::string_view> columns = {"id",         "provider",   "connection_id", "connection_name",
                                                 "created_at", "file_count", "path"};
  const std::vector<ForeignValue> not_text = {kForeignBlob, kForeignInteger, kForeignReal, kForeignNull, kForeignNotUtf8};
  const std::vector<ForeignValue> not_optional_text = {kForeignBlob, kForeignInteger, kForeignReal, kForeignNotUtf8};
  // file_count is a required integer, so NULL is tried here along with blob, real and text.
  const std::vector<ForeignValue> not_integer = {kForeignBlob, kForeignReal, kForeignNull, kForeignText};
  for (size_t column = 0; column < columns.size(); ++column) {
    SCOPED_TRACE(columns[column]);
    // Index 5 is file_count and index 2 is the optional connection_id.
    const std::vector<ForeignValue>& values = column == 5 ? not_integer : column == 2 ? not_optional_text : not_text;
    testing::TempDir dir;
    const auto path = dir / "db.sqlite3";
    std::string sql = fmt::format("CREATE TABLE backups ({});", fmt::join(columns, ", ")) +
                      "INSERT INTO backups VALUES ('b1', 'codex', NULL, 'c', 't1', 1, '/p1');";
    for (size_t n = 2; n < values.size() + 2; ++n) {
      sql += fmt::format("INSERT INTO backups VALUES ('b{}', 'codex', 'c2', 'c', 't2', 1, '/p2');", n) +
             fmt::format("UPDATE backups SET {} = {} WHERE id = 'b{}';", columns[column], values[n - 2].sql, n);
    }
    raw_sql(path, sql);
    auto db = Database::open(path);
    // Every row is snapshot, since nothing in this test writes to the backups table.
    const std::string stored = stored_rows(*db, "backups", columns);

    const std::vector<BackupEntry> list = list_backups(*db);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "b1");
    // For column 0 the UPDATE replaces the id itself, so there is no "b{n}" left to load.
    for (size_t n = 2; n < values.size() + 2 && column != 0; ++n) {
      EXPECT_EQ(failure_of([&] { get_backup_row(*db, fmt::format("b{}", n)); }),
                fmt::format("备份记录“b{}”本版本无法读取（第 {} 列 {} 的值是 {}），已原样保留", n, column,
                            columns[column], values[n - 2].stored_as));
    }
    EXPECT_EQ(stored_rows(*db, "backups", columns), stored);
  }
}

// A setting's value stored as anything but UTF-8 text reads as unset for every setting this version
// reads, and stays as stored.
TEST_F(DatabaseTest, SettingsHoldingValuesThisVersionCannotReadAreUnsetAndKept) {
  // Keys from each setting prefix this version reads, including the ones behind the per-provider
  // helpers below.
  const char* keys[] = {"config_dir:codex",    "tray_quota:source", "desktop_endpoint:url", "desktop_endpoint:checked_at",
                        "active:claude",       "activated_at:gemini", "official_baseline:codex"};
  for (const ForeignValue& value : {kForeignBlob, kForeignInteger, kForeignReal, kForeignNull, kForeignNotUtf8}) {
    SCOPED_TRACE(value.sql);
    testing::TempDir dir;
    const auto path = dir / "db.sqlite3";
    // The value column has no type, so numbers and NULL stay as written.
    std::string sql = "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value);";
    for (const char* key : keys) sql += fmt::format("INSERT INTO app_settings VALUES ('{}', {});", key, value.sql);
    raw_sql(path, sql);
    auto db = Database::open(path);
    const std::string stored = stored_rows(*db, "app_settings", {"key", "value"});
    // Each foreign value reads as unset, not as an error.
    for (const char* key : keys) EXPECT_EQ(db->get_app_setting(key), std::nullopt) << key;
    EXPECT_EQ(active_connection_setting(*db, Provider::Claude), std::nullopt);
    EXPECT_EQ(last_activation_time(*db, Provider::Gemini), std::nullopt);
    EXPECT_EQ(official_baseline_backup(*db, Provider::Codex), std::nullopt);
    // The dashboard's repair of the tool's active setting leaves it as stored.
    mark_connection_active(*db, Provider::Claude, "external:claude", "t");
    // The repair reads the active setting as unset, yet does not write over the value it could not
    // read.
    EXPECT_EQ(stored_rows(*db, "app_settings", {"key", "value"}), stored);

    // A switch the user asks for replaces it, as it replaces any value.
    commit_activation(*db, ActivationCommit{Provider::Claude, "official:claude", "t2"});
    // A switch the user asks for overwrites the foreign value like any other.
    EXPECT_EQ(active_connection_setting(*db, Provider::Claude), std::optional<std::string>("official:claude"));
  }
}

// A backup's provider written by a newer version or by hand: the row is listed with its text instead of
// failing every list (and with it the dashboard), and belongs to no tool.
TEST_F(DatabaseTest, UnknownBackupProviderTextsAreKeptAsStored) {
  auto db = Database::open(file());
  // Provider text is matched by case: "CLAUDE" is unknown, while "claude" is Claude.
  db->lock_database().execute_batch(
      "INSERT INTO backups VALUES ('x', 'CLAUDE', NULL, 'c', 't2', 1, '/p');"
      "INSERT INTO backups VALUES ('y', 'claude', 'c1', 'd', 't1', 2, '/q')");
  // Newest first: "x" at "t2" comes before "y" at "t1".
  const std::vector<BackupEntry> list = list_backups(*db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].unknown_provider, "CLAUDE");
  EXPECT_FALSE(backup_is_understood(list[0]));
  EXPECT_EQ(stored_provider_text(list[0]), "CLAUDE");
  // The refusal text carries the action passed in.
  EXPECT_EQ(unknown_backup_refusal(list[0], "恢复"), "备份 Provider“CLAUDE”无法识别，不能恢复");
  EXPECT_EQ(to_json(list[0])["provider"], "CLAUDE");
  EXPECT_TRUE(backup_is_understood(list[1]));
  EXPECT_EQ(list[1].provider, Provider::Claude);
  EXPECT_EQ(to_json(list[1])["provider"], "claude");
}

// A kind or state written by a newer version or by hand: listed and shown with its text, never active,
// managed or official, and its column never rewritten by the bookkeeping of switches and repairs.
TEST_F(DatabaseTest, UnknownKindAndStateTextsAreKeptAsStored) {
  auto db = Database::open(file());
  insert_connection_row(*db, record("known", Provider::Codex, ConnectionState::Active, "1"));
  insert_connection_row(*db, record("paused", Provider::Codex, ConnectionState::Ready, "2"));
  insert_connection_row(*db, record("imported", Provider::Codex, ConnectionState::Ready, "3"));
  // "Active" with a capital letter is not the known "active" state.
  db->lock_database().execute_batch(
      "UPDATE connections SET state = 'paused' WHERE id = 'paused';"
      "UPDATE connections SET kind = 'imported', state = 'Active' WHERE id = 'imported'");
  auto stored = [&] {
    DatabaseLock lock = db->lock_database();
    Statement rows = lock.prepare("SELECT group_concat(id || ':' || kind || ':' || state, ' ') FROM connections");
    rows.step();
    return rows.text(0);
  };
  const std::string before = "known:zelk:active paused:zelk:paused imported:imported:Active";
  ASSERT_EQ(stored(), before);

  const std::vector<ConnectionRecord> list = list_connections(*db);
  ASSERT_EQ(list.size(), 3u);
  // Only "known" is active, so it is listed first. The other two follow by created_at, and
  // "imported" is not moved forward by its unknown "Active".
  EXPECT_EQ(list[1].state, ConnectionState::Unknown);
  EXPECT_EQ(list[2].kind, ConnectionKind::Unknown);
  EXPECT_NE(list[2].state, ConnectionState::Active);
  EXPECT_EQ(to_json(list[1])["state"], "paused");
  EXPECT_EQ(to_json(list[2])["kind"], "imported");
  EXPECT_EQ(to_json(list[2])["state"], "Active");
  // Loading one row gives the same record as the list.
  EXPECT_EQ(load_connection(*db, "imported"), list[2]);

  // Repairs and restores move the active connection; the unknown texts stay, also on a named target.
  mark_connection_active(*db, Provider::Codex, "official:codex", "t1");
  // The named target has an unknown state: "known" is cleared to ready, and "paused" keeps its
  // state text.
  mark_connection_active(*db, Provider::Codex, "paused", "t2");
  EXPECT_EQ(stored(), "known:zelk:ready paused:zelk:paused imported:imported:Active");
  // An explicit switch refuses a target whose state is unknown, with the same text it uses for a
  // missing or mismatched target.
  EXPECT_EQ(failure_of([&] {
              commit_activation(*db, ActivationCommit{.provider = Provider::Codex, .value = "paused", .time = "t3"});
            }),
            "目标 Connection 不存在或 Provider 不匹配");
  // Writing back a record whose state is unknown must leave the stored state text alone.
  ConnectionRecord renamed = list[1];
  renamed.name = "renamed";
  update_connection_row(*db, renamed);
  // Switching to "known" makes it active again, so every state text returns to where it began.
  commit_activation(*db, ActivationCommit{.provider = Provider::Codex, .value = "known", .time = "t4"});
  EXPECT_EQ(stored(), before);
}

// A provider or key ownership written by a newer version or by hand: the row is listed with its texts
// instead of failing every list, belongs to no tool, and the bookkeeping of switches leaves it alone.
TEST_F(DatabaseTest, UnknownProviderAndOwnershipTextsAreKeptAsStored) {
  auto db = Database::open(file());
  insert_connection_row(*db, record("known", Provider::Codex, ConnectionState::Ready, "1"));
  insert_connection_row(*db, record("cursor", Provider::Codex, ConnectionState::Active, "2"));
  insert_connection_row(*db, record("capital", Provider::Codex, ConnectionState::Ready, "3"));
  insert_connection_row(*db, record("shared", Provider::Claude, ConnectionState::Ready, "4"));
  // "cursor" is not a known provider, "Codex" differs from "codex" by case, and "shared-v2" is not
  // a known ownership.
  db->lock_database().execute_batch(
      "UPDATE connections SET provider = 'cursor' WHERE id = 'cursor';"
      "UPDATE connections SET provider = 'Codex' WHERE id = 'capital';"
      "UPDATE connections SET remote_key_ownership = 'shared-v2' WHERE id = 'shared'");
  auto stored = [&] {
    DatabaseLock lock = db->lock_database();
    Statement rows = lock.prepare(
        "SELECT group_concat(id || ':' || provider || ':' || state || ':' || remote_key_ownership, ' ') FROM connections");
    rows.step();
    return rows.text(0);
  };
  const std::string before =
      "known:codex:ready:desktop cursor:cursor:active:desktop capital:Codex:ready:desktop shared:claude:ready:shared-v2";
  ASSERT_EQ(stored(), before);

  const std::vector<ConnectionRecord> list = list_connections(*db);
  ASSERT_EQ(list.size(), 4u);
  // "cursor" leads because its stored state is active, even though it belongs to no tool.
  EXPECT_EQ(list[0].id, "cursor");  // active first, as stored
  EXPECT_EQ(to_json(list[0])["provider"], "cursor");
  EXPECT_EQ(to_json(list[2])["provider"], "Codex");
  EXPECT_EQ(to_json(list[3])["remoteKeyOwnership"], "shared-v2");
  EXPECT_EQ(list[3].remote_key_ownership, RemoteKeyOwnership::Unknown);
  // A row with an unknown provider belongs to none of the providers.
  for (Provider provider : kAllProviders) {
    EXPECT_FALSE(belongs_to(list[0], provider));
    EXPECT_FALSE(belongs_to(list[2], provider));
  }
  // An unknown ownership does not stop the row belonging to its provider.
  EXPECT_TRUE(belongs_to(list[3], Provider::Claude));
  EXPECT_EQ(unknown_text_description(list[0]), "连接 Provider“cursor”无法识别");
  EXPECT_EQ(unknown_text_description(list[3]), "远端 API Key 归属“shared-v2”无法识别");
  // A row whose texts are all known gives an empty description.
  EXPECT_EQ(unknown_text_description(list[1]), "");
  EXPECT_EQ(load_connection(*db, "shared"), list[3]);

  // Its own "active" is no tool's: switching Codex neither clears it nor lands on it.
  mark_connection_active(*db, Provider::Codex, "known", "t1");
  // The capitalized "Codex" row is not a Codex target.
  EXPECT_EQ(failure_of([&] {
              commit_activation(*db, ActivationCommit{.provider = Provider::Codex, .value = "capital", .time = "t2"});
            }),
            "目标 Connection 不存在或 Provider 不匹配");
  // Moving Codex to its official setup clears "known" back to ready, so everything is as it began.
  mark_connection_active(*db, Provider::Codex, "official:codex", "t3");
  EXPECT_EQ(stored(), before);

  // Written back as read.
  testing::TempDir copy_dir;
  // Inserting the records as read into a fresh file gives the same records back, unknown texts
  // included.
  auto copy = Database::open(copy_dir / "copy.sqlite3");
  for (const ConnectionRecord& r : list) insert_connection_row(*copy, r);
  EXPECT_EQ(list_connections(*copy), list);
}

TEST_F(DatabaseTest, SettingsUpsertKeepsOneRow) {
  auto db = Database::open(file());
  // A new database starts with no settings.
  EXPECT_EQ(db->get_app_setting("config_dir:codex"), std::nullopt);
  db->upsert_app_setting("active:codex", "c-1");
  db->upsert_app_setting("active:codex", "official:codex");
  EXPECT_EQ(active_connection_setting(*db, Provider::Codex), std::optional<std::string>("official:codex"));
  EXPECT_EQ(active_connection_setting(*db, Provider::Claude), std::nullopt);
  {
    DatabaseLock lock = db->lock_database();
    Statement count = lock.prepare("SELECT count(*) FROM app_settings");
    count.step();
    // Two upserts of one key leave one row, holding the later value.
    EXPECT_EQ(count.integer(0), 1);
  }
  db->delete_app_setting("active:codex");
  EXPECT_EQ(active_connection_setting(*db, Provider::Codex), std::nullopt);
}

TEST_F(DatabaseTest, UnfinishedWritesNeverReachTheNextHolder) {
  auto db = Database::open(file());
  auto count_settings = [&] {
    DatabaseLock lock = db->lock_database();
    Statement count = lock.prepare("SELECT count(*) FROM app_settings");
    count.step();
    return count.integer(0);
  };
  {
    DatabaseLock lock = db->lock_database();
    // A throw inside the transaction rolls back its insert, and the error reaches the caller as an
    // AppError.
    EXPECT_THROW(lock.transaction([&] {
      lock.execute_batch("INSERT INTO app_settings VALUES ('a', '1')");
      throw message_error("second step failed");
    }),
                 AppError);
  }
  EXPECT_EQ(count_settings(), 0);
  {
    // A holder that began a transaction and left without ending it.
    DatabaseLock lock = db->lock_database();
    // The lock is released while this BEGIN is still open.
    lock.execute_batch("BEGIN; INSERT INTO app_settings VALUES ('b', '2')");
  }
  // The next holder does not see the insert from the transaction that was never finished.
  EXPECT_EQ(count_settings(), 0);
  // A non-zero autocommit means no transaction is left open on the shared handle.
  EXPECT_NE(sqlite3_get_autocommit(db->lock_database().handle()), 0);
  db->upsert_app_setting("c", "3");
  // Later writes still commit, so the handle is usable after the abandoned transaction.
  EXPECT_EQ(count_settings(), 1);
}

}  // namespace
}  // namespace orvane
