#include "local_state/database.h"

#include <thread>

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
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string schema_text(Database& db) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
  stmt.step();
  return stmt.text(0);
}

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
  std::filesystem::path file() const { return dir_ / "zelk-desktop.sqlite3"; }
  testing::TempDir dir_;
};

TEST_F(DatabaseTest, OldTableGainsTheLateColumnsAndKeepsItsRows) {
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
  EXPECT_EQ(rows[0].reasoning_effort, std::nullopt);
  EXPECT_EQ(rows[1].provider, Provider::Gemini);
  EXPECT_EQ(rows[1].state, ConnectionState::Ready);
  for (const ConnectionRecord& r : rows) EXPECT_EQ(r.remote_key_ownership, RemoteKeyOwnership::Desktop);
  EXPECT_EQ(db->get_app_setting("tray_quota:source"), std::optional<std::string>("claude"));

  // A second start changes nothing.
  const std::string schema = schema_text(*db);
  db.reset();
  db = Database::open(file());
  EXPECT_EQ(schema_text(*db), schema);
  EXPECT_EQ(list_connections(*db), rows);
}

TEST_F(DatabaseTest, InsertedRowsReadBackWithEveryField) {
  auto db = Database::open(file());
  ConnectionRecord full = record("id-1", Provider::Claude, ConnectionState::Ready, "2025-05-05T10:00:00+00:00");
  full.kind = ConnectionKind::Zelk;
  full.group_id = -5;
  full.group_platform = "anthropic";
  full.model = "m";
  full.reasoning_effort = "high";
  full.last_activated_at = "2025-05-06T10:00:00.5+00:00";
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
  EXPECT_EQ(ids, (std::vector<std::string>{"a2", "a1", "r1", "r2", "r3"}));
}

TEST_F(DatabaseTest, BackupsListTheHundredNewest) {
  auto db = Database::open(file());
  {
    DatabaseLock lock = db->lock_database();
    lock.transaction([&] {
      for (int i = 0; i < 150; ++i) {
        char created[40];
        std::snprintf(created, sizeof created, "2025-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
        lock.prepare("INSERT INTO backups VALUES (?1, 'codex', NULL, 'c', ?2, 2, '/p')")
            .bind(1, "b" + std::to_string(i))
            .bind(2, std::string(created))
            .run();
      }
    });
  }
  const std::vector<BackupEntry> list = list_backups(*db);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().id, "b149");
  EXPECT_EQ(list.back().id, "b50");
  EXPECT_EQ(list.front().connection_id, std::nullopt);
  EXPECT_EQ(to_json(list.front()).dump(),
            R"({"id":"b149","provider":"codex","connectionId":null,"connectionName":"c","createdAt":"2025-01-01T00:02:29+00:00","fileCount":2})");
}

TEST_F(DatabaseTest, UnmappableRowsFailTheWholeList) {
  struct Case {
    const char* sql;
    const char* expected;  // part of the display text
  };
  const Case cases[] = {
      {"UPDATE connections SET group_id = 'seven' WHERE id = 'r2'", "第 4 列 group_id 的类型 Text 不符"},
      {"UPDATE connections SET name = x'41' WHERE id = 'r2'", "第 1 列 name 的类型 Blob 不符"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    auto db = Database::open(dir / "db.sqlite3");
    insert_connection_row(*db, record("r1", Provider::Codex, ConnectionState::Ready, "1"));
    insert_connection_row(*db, record("r2", Provider::Codex, ConnectionState::Ready, "2"));
    db->lock_database().execute_batch(c.sql);
    const std::string list_error = failure_of([&] { list_connections(*db); });
    EXPECT_EQ(list_error.rfind("本地数据库错误：", 0), 0u) << list_error;
    EXPECT_NE(list_error.find(c.expected), std::string::npos) << list_error;
    EXPECT_EQ(failure_of([&] { load_connection(*db, "r2"); }), list_error);
  }

  auto db = Database::open(file());
  db->lock_database().execute_batch("INSERT INTO backups VALUES ('x', 'codex', NULL, 'c', 't', 'many', '/p')");
  EXPECT_NE(failure_of([&] { list_backups(*db); }).find("第 5 列 file_count 的类型 Text 不符"), std::string::npos);
}

// A backup's provider written by a newer version or by hand: the row is listed with its text instead of
// failing every list (and with it the dashboard), and belongs to no tool.
TEST_F(DatabaseTest, UnknownBackupProviderTextsAreKeptAsStored) {
  auto db = Database::open(file());
  db->lock_database().execute_batch(
      "INSERT INTO backups VALUES ('x', 'CLAUDE', NULL, 'c', 't2', 1, '/p');"
      "INSERT INTO backups VALUES ('y', 'claude', 'c1', 'd', 't1', 2, '/q')");
  const std::vector<BackupEntry> list = list_backups(*db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].unknown_provider, "CLAUDE");
  EXPECT_FALSE(backup_is_understood(list[0]));
  EXPECT_EQ(stored_provider_text(list[0]), "CLAUDE");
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
  EXPECT_EQ(list[1].state, ConnectionState::Unknown);
  EXPECT_EQ(list[2].kind, ConnectionKind::Unknown);
  EXPECT_NE(list[2].state, ConnectionState::Active);
  EXPECT_EQ(to_json(list[1])["state"], "paused");
  EXPECT_EQ(to_json(list[2])["kind"], "imported");
  EXPECT_EQ(to_json(list[2])["state"], "Active");
  EXPECT_EQ(load_connection(*db, "imported"), list[2]);

  // Repairs and restores move the active connection; the unknown texts stay, also on a named target.
  mark_connection_active(*db, Provider::Codex, "official:codex", "t1");
  mark_connection_active(*db, Provider::Codex, "paused", "t2");
  EXPECT_EQ(stored(), "known:zelk:ready paused:zelk:paused imported:imported:Active");
  EXPECT_EQ(failure_of([&] {
              commit_activation(*db, ActivationCommit{.provider = Provider::Codex, .value = "paused", .time = "t3"});
            }),
            "目标 Connection 不存在或 Provider 不匹配");
  ConnectionRecord renamed = list[1];
  renamed.name = "renamed";
  update_connection_row(*db, renamed);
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
  EXPECT_EQ(list[0].id, "cursor");  // active first, as stored
  EXPECT_EQ(to_json(list[0])["provider"], "cursor");
  EXPECT_EQ(to_json(list[2])["provider"], "Codex");
  EXPECT_EQ(to_json(list[3])["remoteKeyOwnership"], "shared-v2");
  EXPECT_EQ(list[3].remote_key_ownership, RemoteKeyOwnership::Unknown);
  for (Provider provider : kAllProviders) {
    EXPECT_FALSE(belongs_to(list[0], provider));
    EXPECT_FALSE(belongs_to(list[2], provider));
  }
  EXPECT_TRUE(belongs_to(list[3], Provider::Claude));
  EXPECT_EQ(unknown_text_description(list[0]), "连接 Provider“cursor”无法识别");
  EXPECT_EQ(unknown_text_description(list[3]), "远端 API Key 归属“shared-v2”无法识别");
  EXPECT_EQ(unknown_text_description(list[1]), "");
  EXPECT_EQ(load_connection(*db, "shared"), list[3]);

  // Its own "active" is no tool's: switching Codex neither clears it nor lands on it.
  mark_connection_active(*db, Provider::Codex, "known", "t1");
  EXPECT_EQ(failure_of([&] {
              commit_activation(*db, ActivationCommit{.provider = Provider::Codex, .value = "capital", .time = "t2"});
            }),
            "目标 Connection 不存在或 Provider 不匹配");
  mark_connection_active(*db, Provider::Codex, "official:codex", "t3");
  EXPECT_EQ(stored(), before);

  // Written back as read.
  testing::TempDir copy_dir;
  auto copy = Database::open(copy_dir / "copy.sqlite3");
  for (const ConnectionRecord& r : list) insert_connection_row(*copy, r);
  EXPECT_EQ(list_connections(*copy), list);
}

TEST_F(DatabaseTest, SettingsUpsertKeepsOneRow) {
  auto db = Database::open(file());
  EXPECT_EQ(db->get_app_setting("config_dir:codex"), std::nullopt);
  db->upsert_app_setting("active:codex", "c-1");
  db->upsert_app_setting("active:codex", "official:codex");
  EXPECT_EQ(active_connection_setting(*db, Provider::Codex), std::optional<std::string>("official:codex"));
  EXPECT_EQ(active_connection_setting(*db, Provider::Claude), std::nullopt);
  {
    DatabaseLock lock = db->lock_database();
    Statement count = lock.prepare("SELECT count(*) FROM app_settings");
    count.step();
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
    lock.execute_batch("BEGIN; INSERT INTO app_settings VALUES ('b', '2')");
  }
  EXPECT_EQ(count_settings(), 0);
  EXPECT_NE(sqlite3_get_autocommit(db->lock_database().handle()), 0);
  db->upsert_app_setting("c", "3");
  EXPECT_EQ(count_settings(), 1);
}

}  // namespace
}  // namespace orvane
