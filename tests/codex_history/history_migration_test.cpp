/*
 * Tests migrating Codex session history to the "custom" provider and restoring it from the
 * encrypted backup, using a fixture Codex home and an in-memory keychain. Each migration first
 * builds a plan to get a snapshot token and then applies with that token, so any change between
 * plan and apply is refused before a single write. The tests cover an exact byte-and-row round
 * trip and the acknowledgement of risks. They also cover rollback when a later database fails,
 * restore guards against data changed after the migration, and checks on a backup's id and
 * recorded paths. Locks and the backup list are tested last.
 */
#include "codex_history/history_migration.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/commands/history_json.h"
#include "base/app_error.h"
#include "codex_history/history_backup.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_restore.h"
#include "codex_history/operation_lock.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

using testing::kNotRunning;

using testing::error_text;

// Counts every entry in the backup folder, backups or not; returns 0 when the folder does not
// exist.
size_t backup_count(const CodexHomeFixture& f) {
  if (!fs::exists(f.app_data() / "history-backups")) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(f.app_data() / "history-backups"), {}));
}

class HistoryMigrationTest : public ::testing::Test {
 protected:
  // Plans and applies at once, so the token is always current. `acknowledge` accepts the risk
  // warnings, and kNotRunning reports Codex as not running.
  Json migrate(bool acknowledge = true) {
    const auto locations = f.locations();
    const auto token = build_history_plan(locations, "custom").snapshot_token;
    return to_json(apply_history_migration(locations, {"custom", token, acknowledge}, keychain, kNotRunning));
  }
  Json restore(const std::string& id) { return to_json(restore_codex_history(f.locations(), id, keychain, kNotRunning)); }

  CodexHomeFixture f;
  MemoryKeychain keychain;
};

TEST_F(HistoryMigrationTest, MigrateThenRestoreGivesBackEveryByteAndRow) {
  const auto h = populate_standard_history(f);
  const HistoryState before = capture_history(f);
  const Json result = migrate();
  // The standard history has two rollout files with one changed session_meta each, and six SQLite
  // rows to change.
  EXPECT_EQ(result["changedSessionFiles"], 2);
  EXPECT_EQ(result["changedSessionMetaRecords"], 2);
  EXPECT_EQ(result["changedSqliteRows"], 6);
  EXPECT_EQ(result["changedGlobalState"], true);
  ASSERT_TRUE(result["backup"].is_object());
  EXPECT_EQ(result["backup"]["sqliteRows"], 6);

  // Migrated: a second plan finds nothing, the files kept their modes and times.
  const HistoryState migrated = capture_history(f);
  EXPECT_NE(migrated, before);
  // Re-planning after the migration finds nothing left to change.
  const auto again = build_history_plan(f.locations(), "custom");
  EXPECT_TRUE(again.nothing_to_change());
  const std::string rel_a = fs::relative(h.rollout_a, f.home()).string();
  // The rewrite keeps the file's mode (0640) and modification time, while the content now names
  // the new provider.
  EXPECT_EQ(migrated.files.at(rel_a).mode, 0640u);
  EXPECT_EQ(migrated.files.at(rel_a).mtime_ns, before.files.at(rel_a).mtime_ns);
  EXPECT_NE(migrated.files.at(rel_a).content.find("\"model_provider\":\"custom\""), std::string::npos);
  // typeof guards that the provider was stored as text rather than as a blob.
  EXPECT_EQ(sqlite_scalar(f.state_db(), "SELECT typeof(model_provider) || model_provider FROM threads WHERE id = 't-b'"),
            "textcustom");

  const std::string id = result["backup"]["id"];
  const Json restored = restore(id);
  EXPECT_EQ(restored, Json::parse(R"({"backupId":")" + id +
                                  R"(","restoredSessionFiles":2,"restoredSessionMetaRecords":2,"restoredSqliteRows":6,"restoredGlobalState":true})"));
  // The restore gives back every file byte, mode and time and every row.
  EXPECT_EQ(capture_history(f), before);

  // A second restore finds everything at its value before the migration and writes nothing.
  const Json twice = restore(id);
  EXPECT_EQ(twice["restoredSessionFiles"], 0);
  EXPECT_EQ(twice["restoredSqliteRows"], 0);
  EXPECT_EQ(twice["restoredGlobalState"], false);
  EXPECT_EQ(capture_history(f), before);
  // Neither restore made a backup of its own; only the migration's remains.
  EXPECT_EQ(backup_count(f), 1u);
}

TEST_F(HistoryMigrationTest, TokenGuardStopsTheApplyBeforeAnyWrite) {
  const std::pair<const char*, std::function<void(const StandardHistory&)>> cases[] = {
      {"line appended", [&](const StandardHistory& h) {
         write_file(h.rollout_b, read_file(h.rollout_b) + "\n" + user_message_line());
       }},
      {"row changed", [&](const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE threads SET model_provider = 'azure' WHERE id = 't-c'");
       }},
      {"database added", [&](const StandardHistory&) { f.create_state_database(f.home() / "sqlite/new.sqlite"); }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    // Each case starts from a fresh home, so the token always reflects the untouched standard
    // history.
    fs::remove_all(f.home());
    fs::create_directories(f.home());
    const auto h = populate_standard_history(f);
    const auto token = build_history_plan(f.locations(), "custom").snapshot_token;
    change(h);
    const HistoryState changed = capture_history(f);
    EXPECT_EQ(error_text([&] {
                apply_history_migration(f.locations(), {"custom", token, true}, keychain, kNotRunning);
              }),
              "Codex 会话数据在预览后发生变化；为避免覆盖新对话，请重新扫描并确认");
    // The refusal comes before any write: the data is exactly as the change left it, and no backup
    // was made.
    EXPECT_EQ(capture_history(f), changed);
    EXPECT_EQ(backup_count(f), 0u);
  }
}

TEST_F(HistoryMigrationTest, RisksMustBeAcknowledged) {
  struct Case {
    const char* name;
    std::string content;
    bool acknowledge;
    const char* expected;
  };
  // A reasoning item with encrypted content, which carries its own risk to acknowledge.
  const std::string encrypted =
      R"({"type":"response_item","payload":{"type":"reasoning","encrypted_content":"x"}})";
  const Case cases[] = {
      {"one provider", session_meta_line("o1", "\"model_provider\":\"openai\""), false, "<no error>"},
      {"two providers", session_meta_line("o1", "\"model_provider\":\"openai\"") + "\n" +
                            session_meta_line("o1", "\"model_provider\":\"azure\""),
       false, "检测到多个原 provider；必须先确认本次会把全部来源统一到同一目标，且不能按登录账号拆分"},
      {"encrypted content", session_meta_line("o1", "\"model_provider\":\"openai\"") + "\n" + encrypted, false,
       "必须先确认 encrypted_content 的跨 provider 续聊风险"},
      {"both acknowledged", session_meta_line("o1", "\"model_provider\":\"openai\"") + "\n" +
                                session_meta_line("o1", "\"model_provider\":\"azure\"") + "\n" + encrypted,
       true, "<no error>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(f.home());
    f.write_rollout("o1", c.content);
    // Each case writes a single rollout "o1" whose content decides which acknowledgements are
    // needed.
    EXPECT_EQ(error_text([&] { migrate(c.acknowledge); }), c.expected);
  }
}

TEST_F(HistoryMigrationTest, NothingToChangeWritesNoBackup) {
  f.write_rollout("n1", session_meta_line("n1", "\"model_provider\":\"custom\""));
  // Nothing to change succeeds even without acknowledgement, returns a warning, and writes no
  // backup.
  const Json result = migrate(false);
  EXPECT_TRUE(result["backup"].is_null());
  EXPECT_EQ(result["changedSessionFiles"], 0);
  EXPECT_EQ(result["warnings"], Json::parse(R"(["会话归属已经与目标 provider 一致。"])"));
  EXPECT_EQ(backup_count(f), 0u);
}

TEST_F(HistoryMigrationTest, FailureInTheSecondDatabaseRollsEverythingBack) {
  populate_standard_history(f);
  // sqlite/extra.db sorts before state_5.sqlite, so it is committed first.
  const fs::path extra = f.home() / "sqlite/extra.db";
  f.create_state_database(extra);
  f.add_thread(extra, "x-1", "openai");
  // The trigger fails the update in state_5.sqlite after extra.db has already committed, so the
  // committed database must be undone as well.
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER refuse BEFORE UPDATE OF has_user_event ON threads BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  const HistoryState before = capture_history(f);
  // The message says the state before the writes was restored and carries the database error.
  EXPECT_EQ(error_text([&] { migrate(); }), "会话迁移失败，已恢复写入前状态：本地数据库错误：disk says no");
  EXPECT_EQ(capture_history(f), before);
  EXPECT_EQ(backup_count(f), 1u);  // the backup stays
  // The lock was released.
  EXPECT_TRUE(acquire_history_migration_lock(f.home()).held());
}

TEST_F(HistoryMigrationTest, IncompleteRollbackNamesItsFailuresAndTheBackup) {
  populate_standard_history(f);
  const fs::path extra = f.home() / "sqlite/extra.db";
  f.create_state_database(extra);
  f.add_thread(extra, "x-1", "openai");
  // The first database refuses to take its catalog revision back; the second fails the migration.
  sqlite_exec(extra, "CREATE TRIGGER no_going_back BEFORE UPDATE OF catalog_revision ON local_thread_catalog_metadata "
                     "WHEN NEW.catalog_revision < OLD.catalog_revision BEGIN SELECT RAISE(ABORT, 'no going back'); END");
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER refuse BEFORE UPDATE OF has_user_event ON threads BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  const HistoryState before = capture_history(f);
  const std::string text = error_text([&] { migrate(); });
  const Json backups = to_json(list_codex_history_backups(f.locations(), keychain));
  ASSERT_EQ(backups.size(), 1u);
  // Both errors are listed, the migration's first and the rollback's second, followed by the
  // backup id to keep.
  EXPECT_EQ(text, "会话迁移失败，自动恢复也未完整完成：本地数据库错误：disk says no；本地数据库错误：no going back。请保留备份 " +
                      backups[0]["id"].get<std::string>() + " 并停止继续切换");
  // The rollout files were still put back; the refusing database keeps the migration's values.
  const HistoryState after = capture_history(f);
  // The rollout files and state_5.sqlite are still put back; only extra.db keeps the migrated
  // values.
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.rows.at("state_5.sqlite"), before.rows.at("state_5.sqlite"));
  EXPECT_NE(after.rows.at("sqlite/extra.db"), before.rows.at("sqlite/extra.db"));
}

// The rollback of a committed database writes back only rows that still hold what the migration wrote,
// and says so when one does not, rather than reporting everything put back.
TEST_F(HistoryMigrationTest, RollbackReportsARowAnotherProgramTookOver) {
  populate_standard_history(f);
  const fs::path extra = f.home() / "sqlite/extra.db";
  f.create_state_database(extra);
  f.add_thread(extra, "x-1", "openai");
  // Another program gives the thread a provider of its own as soon as the migration has written it.
  sqlite_exec(extra, "CREATE TRIGGER elsewhere AFTER UPDATE OF model_provider ON threads WHEN NEW.model_provider = 'custom' "
                     "BEGIN UPDATE threads SET model_provider = 'azure' WHERE rowid = NEW.rowid; END");
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER refuse BEFORE UPDATE OF has_user_event ON threads BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  const HistoryState before = capture_history(f);
  const std::string text = error_text([&] { migrate(); });
  const Json backups = to_json(list_codex_history_backups(f.locations(), keychain));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(text, "会话迁移失败，自动恢复也未完整完成：本地数据库错误：disk says no；SQLite 会话 x-1 在恢复前发生变化。请保留备份 " +
                      backups[0]["id"].get<std::string>() + " 并停止继续切换");
  // The rollback left the other program's value in place rather than overwriting it.
  EXPECT_EQ(sqlite_scalar(extra, "SELECT model_provider FROM threads WHERE id = 'x-1'"), "azure");
  const HistoryState after = capture_history(f);
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.rows.at("state_5.sqlite"), before.rows.at("state_5.sqlite"));
}

TEST_F(HistoryMigrationTest, BusyLockAndRunningCodexRefuseAndReleaseTheLock) {
  populate_standard_history(f);
  const auto locations = f.locations();
  const auto token = build_history_plan(locations, "custom").snapshot_token;
  {
    // The history lock stays held until the end of this block.
    auto held = acquire_history_migration_lock(f.home());
    EXPECT_EQ(error_text([&] { apply_history_migration(locations, {"custom", token, true}, keychain, kNotRunning); }),
              "已有会话迁移正在执行");
    // A restore with an id that has no backup still reports the lock, so the lock is checked
    // before the backup is looked up.
    EXPECT_EQ(error_text([&] { restore_codex_history(locations, "9b2f3a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c", keychain, kNotRunning); }),
              "已有会话迁移正在执行");
  }
  // A storage operation holds the other lock and does not block the history one.
  auto storage = acquire_storage_lock(f.home());
  EXPECT_EQ(error_text([&] {
              // The running-Codex callback returns true, which refuses the migration even though
              // the storage lock is held.
              apply_history_migration(locations, {"custom", token, true}, keychain, [] { return true; });
            }),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再执行迁移");
  // The refusal released the history lock.
  EXPECT_TRUE(acquire_history_migration_lock(f.home()).held());
  // Only "custom" is accepted as a target, even with a valid token.
  EXPECT_EQ(error_text([&] { apply_history_migration(locations, {"openai", token, true}, keychain, kNotRunning); }),
            "会话迁移目标只允许 custom");
}

TEST_F(HistoryMigrationTest, RestoreRefusesDataChangedAfterTheMigration) {
  struct Case {
    const char* name;
    std::function<void(const StandardHistory&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"rollout line rewritten",
       [](const StandardHistory& h) {
         std::string text = read_file(h.rollout_a);
         // Replaces the 8-character "custom" (quotes included) with the 8-character "other1", so
         // only the value differs while the line length stays the same.
         text.replace(text.find("\"custom\""), 8, "\"other1\"");
         write_file(h.rollout_a, text);
       },
       ".codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-t-a.jsonl 的 session_meta 在迁移后被再次修改，已拒绝覆盖"},
      {"rollout shortened", [](const StandardHistory& h) { write_file(h.rollout_b, ""); },
       "会话文件行数已变化，无法精确恢复"},
      {"provider changed",
       [&](const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE threads SET model_provider = 'azure' WHERE id = 't-a'");
       },
       "SQLite 会话 t-a 的 provider 已被其他操作改为 azure，已拒绝覆盖"},
      {"catalog row edited",
       [&](const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE local_thread_catalog SET display_title = 'mine' WHERE thread_id = 't-a'");
       },
       "SQLite catalog 会话 t-a 在迁移后已被修改，已拒绝删除"},
      {"repaired cwd edited",
       [&](const StandardHistory&) { sqlite_exec(f.state_db(), "UPDATE threads SET cwd = '/else' WHERE id = 't-a'"); },
       "SQLite 会话 t-a 的工作目录已被其他操作修改，已拒绝覆盖"},
      {"revision moved on",
       [&](const StandardHistory&) {
         sqlite_exec(f.state_db(), "UPDATE local_thread_catalog_metadata SET catalog_revision = 12");
       },
       "SQLite catalog revision 在迁移后已被其他操作修改，已拒绝覆盖"},
      {"global state edited",
       [](const StandardHistory& h) { write_file(h.global_state, "{}"); },
       "Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case migrates a fresh standard history, changes one thing, and expects a refusal that
    // leaves that change untouched.
    fs::remove_all(f.home());
    fs::create_directories(f.home());
    const auto h = populate_standard_history(f);
    const std::string id = migrate()["backup"]["id"];
    c.change(h);
    const HistoryState changed = capture_history(f);
    EXPECT_EQ(error_text([&] { restore(id); }), c.expected);
    EXPECT_EQ(capture_history(f), changed);
  }
}

TEST_F(HistoryMigrationTest, CatalogRowAlreadyDeletedIsNotAnError) {
  populate_standard_history(f);
  const std::string id = migrate()["backup"]["id"];
  sqlite_exec(f.state_db(), "DELETE FROM local_thread_catalog WHERE thread_id = 't-a'");
  const Json restored = restore(id);
  // Six rows were migrated; the catalog row that is already gone is not counted and is not an
  // error, so 5 remain.
  EXPECT_EQ(restored["restoredSqliteRows"], 5);
}

TEST_F(HistoryMigrationTest, FailedRestoreWritePutsTheRestoreBack) {
  populate_standard_history(f);
  const std::string id = migrate()["backup"]["id"];
  // The trigger blocks every provider update during the restore.
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER refuse BEFORE UPDATE OF model_provider ON threads BEGIN SELECT RAISE(ABORT, 'locked'); END");
  const HistoryState migrated = capture_history(f);
  EXPECT_EQ(error_text([&] { restore(id); }), "恢复会话备份失败，已回到恢复前状态：本地数据库错误：locked");
  // The restore is undone: the data is exactly as the migration left it.
  EXPECT_EQ(capture_history(f), migrated);
}

// The restore deletes a catalog row the migration inserted only while it still holds the provider the
// migration gave it: one that another program took over between the checks and the delete stays.
TEST_F(HistoryMigrationTest, RestoreKeepsACatalogRowTakenOverBeforeItsDelete) {
  populate_standard_history(f);
  const std::string id = migrate()["backup"]["id"];
  // The restore puts the catalog revision back before it deletes the inserted rows.
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER elsewhere AFTER UPDATE OF catalog_revision ON local_thread_catalog_metadata BEGIN "
              "UPDATE local_thread_catalog SET model_provider = 'azure' WHERE thread_id = 't-a'; END");
  const HistoryState migrated = capture_history(f);
  EXPECT_EQ(error_text([&] { restore(id); }), "恢复会话备份失败，已回到恢复前状态：SQLite catalog 会话 t-a 在恢复前发生变化");
  EXPECT_EQ(capture_history(f), migrated);
}

// A database whose restore was already committed is put back when a later step fails.
TEST_F(HistoryMigrationTest, FailedRestoreUndoesTheDatabasesAlreadyRestored) {
  populate_standard_history(f);
  // Listed before state_5.sqlite, so its restore commits first.
  const fs::path extra = f.home() / "sqlite/extra.sqlite";
  f.create_state_database(extra);
  f.add_thread(extra, "t-x", "openai");
  const std::string id = migrate()["backup"]["id"];
  ASSERT_EQ(sqlite_scalar(extra, "SELECT model_provider FROM threads WHERE id = 't-x'"), "custom");
  // The trigger blocks the restore in state_5.sqlite after extra.sqlite's restore has committed.
  sqlite_exec(f.state_db(),
              "CREATE TRIGGER refuse BEFORE UPDATE OF model_provider ON threads BEGIN SELECT RAISE(ABORT, 'locked'); END");
  const HistoryState migrated = capture_history(f);
  EXPECT_EQ(error_text([&] { restore(id); }), "恢复会话备份失败，已回到恢复前状态：本地数据库错误：locked");
  EXPECT_EQ(capture_history(f), migrated);
  // extra.sqlite was put back to the migrated provider.
  EXPECT_EQ(sqlite_scalar(extra, "SELECT model_provider FROM threads WHERE id = 't-x'"), "custom");
}

TEST_F(HistoryMigrationTest, RestoreChecksTheBackupItself) {
  populate_standard_history(f);
  const std::string id = migrate()["backup"]["id"];
  const auto locations = f.locations();
  // Ids that are not a well-formed UUID, such as a path climbing out of the folder, are refused
  // before any file is opened.
  EXPECT_EQ(error_text([&] { restore("../../etc/passwd"); }), "会话备份 ID 无效");
  EXPECT_EQ(error_text([&] { restore("not-a-uuid"); }), "会话备份 ID 无效");
  // A file whose name and inner id differ.
  const std::string other = "0b2f3a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
  // Copies a valid backup under another valid id, so the file name and the id inside it disagree.
  fs::copy_file(history_backup_path(locations, id), history_backup_path(locations, other));
  EXPECT_EQ(error_text([&] { restore(other); }), "会话备份元数据不匹配");

  // Recorded paths that leave the places a migration writes to.
  const HistoryState state = capture_history(f);
  HistoryBackupManifest manifest = read_history_backup(history_backup_path(locations, id), keychain);
  const struct {
    const char* name;
    std::function<void(HistoryBackupManifest&)> edit;
    const char* expected;
  } cases[] = {
      {"rollout climbing out",
       [&](HistoryBackupManifest& m) {
         m.rollouts[0].path = (f.home() / "sessions/../../outside/rollout-x.jsonl").string();
       },
       "备份包含不受支持的 Codex 会话路径"},
      {"rollout with another name",
       [&](HistoryBackupManifest& m) { m.rollouts[0].path = (f.home() / "sessions/notes.jsonl").string(); },
       "备份包含不受支持的 Codex 会话路径"},
      {"database elsewhere", [&](HistoryBackupManifest& m) { m.databases[0].path = (f.root() / "x.sqlite").string(); },
       "备份包含不受支持的 Codex 数据库路径"},
      {"database climbing out",
       [&](HistoryBackupManifest& m) { m.databases[0].path = (f.home() / "sqlite/../../x.sqlite").string(); },
       "备份包含不受支持的 Codex 数据库路径"},
      {"unsupported table",
       [&](HistoryBackupManifest& m) { m.databases[0].changes.rows[0].table = "sqlite_master"; },
       "备份包含不受支持的 SQLite 表或主键"},
      {"global state elsewhere",
       [&](HistoryBackupManifest& m) { m.global_state->path = (f.home() / "../.codex-global-state.json").string(); },
       "会话备份包含不受支持的 Codex 全局状态路径"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryBackupManifest edited = manifest;
    // A fresh id gives each edited manifest its own file, so the original backup stays intact.
    edited.id = "1b2f3a4c-1d2e-4f5a-8b6c-7d8e9f0a1b2c";
    c.edit(edited);
    write_history_backup(locations, edited, keychain);
    EXPECT_EQ(error_text([&] { restore(edited.id); }), c.expected);
    // Every refusal happens before any write.
    EXPECT_EQ(capture_history(f), state);
  }
}

TEST_F(HistoryMigrationTest, BackupListShowsReadableBackupsNewestFirst) {
  const auto locations = f.locations();
  EXPECT_TRUE(list_codex_history_backups(locations, keychain).empty());
  HistoryBackupManifest older;
  older.id = "00000000-0000-4000-8000-000000000001";
  older.created_at = "2026-01-01T10:00:00+00:00";
  older.target_provider = "custom";
  // newer is later in both id and creation time.
  HistoryBackupManifest newer = older;
  newer.id = "00000000-0000-4000-8000-000000000002";
  newer.created_at = "2026-01-01T10:01:00+00:00";
  // One rollout with two line records, shown as 1 session file and 2 session_meta records.
  newer.rollouts.push_back({"/x/rollout-a.jsonl", {{0, "openai", "a", "b"}, {3, "openai", "c", "d"}}});
  write_history_backup(locations, older, keychain);
  write_history_backup(locations, newer, keychain);
  // A file with a valid backup name but unreadable content is left out of the list without failing
  // it.
  write_file(locations.history_backup_dir / "00000000-0000-4000-8000-000000000003.zelkhistory", "not a container");
  // Files without the backup suffix are ignored.
  write_file(locations.history_backup_dir / "notes.txt", "ignored");
  const Json list = to_json(list_codex_history_backups(locations, keychain));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], newer.id);
  EXPECT_EQ(list[0]["sessionFiles"], 1);
  EXPECT_EQ(list[0]["sessionMetaRecords"], 2);
  EXPECT_EQ(list[1]["id"], older.id);
  // Backup files are readable and writable by their owner only.
  EXPECT_EQ((fs::status(history_backup_path(locations, older.id)).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace orvane
