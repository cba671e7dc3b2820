#include "configuration/interrupted_changes.h"

#include <sys/stat.h>

#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "local_state/backup_rows.h"
#include "local_state/pending_change.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::write_file;

class InterruptedChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "backups");
    db_ = Database::open(dir_ / "zelk-desktop.sqlite3");
    ctx_.db = db_.get();
    ctx_.keychain = &keychain_;
    ctx_.backups_dir = dir_ / "backups";
    ctx_.home_dir = dir_.path();
    ctx_.managed_paths = [this](Provider) { return std::vector<std::filesystem::path>{env(), settings()}; };
    ctx_.switch_lock = [this](Provider p) -> SwitchLock& { return locks_.of(p); };
  }

  std::filesystem::path env() const { return dir_ / ".gemini" / ".env"; }
  std::filesystem::path settings() const { return dir_ / ".gemini" / "settings.json"; }

  testing::TempDir dir_;
  testing::MemoryKeychain keychain_;
  std::shared_ptr<Database> db_;
  ToolSwitchLocks locks_;
  BackupContext ctx_;
};

// A process that died after replacing the first file: that file gets its old bytes and mode back; a
// file created by the change goes; a file someone else changed since is theirs and stays.
TEST_F(InterruptedChangesTest, FilesHoldingTheirNewBytesGetTheOldOnesBack) {
  write_file(settings(), R"({"theme":"dark"})");
  ::chmod(settings().c_str(), 0640);
  const PlannedChange change{PendingChangeKind::Switch, "G",
                             {{env(), pending_fingerprint("GEMINI_API_KEY=sk\n")},
                              {settings(), pending_fingerprint(R"({"managed":true})")}}};
  const BackupEntry backup =
      create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::string("official:gemini"), "Google Official",
                                std::nullopt, &change);
  write_file(env(), "GEMINI_API_KEY=sk\n");
  write_file(settings(), R"({"managed":true})");
  ASSERT_EQ(pending_changes(*db_).size(), 1u);

  const std::vector<std::string> lines = undo_interrupted_changes(ctx_, locks_);
  EXPECT_FALSE(std::filesystem::exists(env()));
  EXPECT_EQ(read_file(settings()), R"({"theme":"dark"})");
  EXPECT_EQ(mode_of(settings()), 0640u);
  EXPECT_TRUE(pending_changes(*db_).empty());
  EXPECT_EQ(lines, std::vector<std::string>{"Gemini CLI 上次未完成的配置切换已在启动时撤销：从切换前备份 " +
                                            backup.id + " 恢复了 2 个文件"});

  // Again, but another program has rewritten settings.json since the process died.
  create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::string("official:gemini"), "Google Official",
                            std::nullopt, &change);
  write_file(env(), "GEMINI_API_KEY=sk\n");
  write_file(settings(), R"({"theirs":1})");
  const std::vector<std::string> second = undo_interrupted_changes(ctx_, locks_);
  EXPECT_FALSE(std::filesystem::exists(env()));
  EXPECT_EQ(read_file(settings()), R"({"theirs":1})");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("恢复了 1 个文件，1 个文件已被其他程序修改，保持原样"), std::string::npos) << second[0];
}

// Without the backup's key (a locked keychain) nothing is touched and the record waits for the next start.
TEST_F(InterruptedChangesTest, ARecordWhoseBackupCannotBeOpenedWaits) {
  write_file(settings(), "{}");
  const PlannedChange change{PendingChangeKind::Restore, "b", {{settings(), pending_fingerprint("new")}}};
  create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x", std::nullopt, &change);
  write_file(settings(), "new");
  keychain_.fail_reads = "locked";
  const std::vector<std::string> lines = undo_interrupted_changes(ctx_, locks_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Gemini CLI 上次未完成的配置恢复未能撤销，将在下次启动时重试"), std::string::npos) << lines[0];
  EXPECT_EQ(read_file(settings()), "new");
  EXPECT_EQ(pending_changes(*db_).size(), 1u);

  keychain_.fail_reads.reset();
  undo_interrupted_changes(ctx_, locks_);
  EXPECT_EQ(read_file(settings()), "{}");
  EXPECT_TRUE(pending_changes(*db_).empty());
}

// A record whose backup row now names a tool this version does not know (a hand edit, a newer version's
// rewrite): nothing is written, and the record waits with the reason instead of stopping the start.
TEST_F(InterruptedChangesTest, ARecordWhoseBackupNamesAToolThisVersionDoesNotKnowWaits) {
  write_file(settings(), "{}");
  const PlannedChange change{PendingChangeKind::Switch, "G", {{settings(), pending_fingerprint("new")}}};
  create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x", std::nullopt, &change);
  write_file(settings(), "new");
  db_->lock_database().execute_batch("UPDATE backups SET provider = 'future_tool'");
  const std::vector<std::string> lines = undo_interrupted_changes(ctx_, locks_);
  EXPECT_EQ(lines, std::vector<std::string>{"Gemini CLI 上次未完成的配置切换未能撤销，将在下次启动时重试：备份 "
                                            "Provider“future_tool”无法识别，不能恢复"});
  EXPECT_EQ(read_file(settings()), "new");
  EXPECT_EQ(pending_changes(*db_).size(), 1u);
}

// Records this version cannot read (a newer version's kind, a value that is no record of ours) are their
// writers' to finish: whatever they name, no file is touched and each stays byte for byte, with or
// without its backup; the note says so and what the tool's switches do meanwhile. Retention keeps the
// backup such a record names.
TEST_F(InterruptedChangesTest, RecordsThisVersionCannotReadAreKeptAsStoredAndNothingIsDone) {
  write_file(settings(), "{}");
  const BackupEntry backup = create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x");
  write_file(settings(), "new");
  const std::map<Provider, std::string> records = {
      {Provider::Codex, R"({"kind":"rollback-v3", "backupId":"gone"})"},
      {Provider::Claude, "not a record"},
      {Provider::Gemini, R"({"kind":"rollback-v3","backupId":")" + backup.id + R"(","target":"G","files":[{"path":")" +
                             settings().string() + R"(","before":")" + pending_fingerprint("{}") + R"(","after":")" +
                             pending_fingerprint("new") + R"("}]})"},
  };
  for (const auto& [provider, record] : records) {
    db_->upsert_app_setting(fmt::format("pending_change:{}", provider_text(provider)), record);
  }

  const std::vector<std::string> lines = undo_interrupted_changes(ctx_, locks_);
  const auto note = [](std::string_view tool, std::string_view what) {
    return fmt::format(
        "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留，未做任何处理；在写下它的较新版本 Orvane "
        "完成或撤销该更改之前，{0} 的切换和备份恢复都会被拒绝，手动备份和其他工具不受影响",
        tool, what);
  };
  EXPECT_EQ(lines, (std::vector<std::string>{note("Codex", "类型“rollback-v3”"), note("Claude Code", "格式无法识别"),
                                             note("Gemini CLI", "类型“rollback-v3”")}));
  EXPECT_EQ(read_file(settings()), "new");
  for (const auto& [provider, record] : records) {
    EXPECT_EQ(db_->get_app_setting(fmt::format("pending_change:{}", provider_text(provider))), record)
        << provider_text(provider);
  }

  for (size_t i = 0; i < kBackupsKeptPerTool + 2; ++i) {
    create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "y");
  }
  EXPECT_TRUE(get_backup_row(*db_, backup.id));
  EXPECT_TRUE(std::filesystem::exists(backup.path));
}

// The start-up note of a record this version cannot read, with the reason it gives.
std::string kept_record_note(std::string_view tool, std::string_view reason) {
  return fmt::format(
      "{0} 有一条本版本无法识别的未完成配置更改记录（{1}），已原样保留，未做任何处理；在写下它的较新版本 Orvane "
      "完成或撤销该更改之前，{0} 的切换和备份恢复都会被拒绝，手动备份和其他工具不受影响",
      tool, reason);
}

// The record as SQLite quotes it: equal only for the same bytes and storage class.
std::string stored_record(Database& db, std::string_view key) {
  DatabaseLock lock = db.lock_database();
  Statement stmt = lock.prepare("SELECT quote(value) FROM app_settings WHERE key = ?1");
  stmt.bind(1, key);
  return stmt.step() ? stmt.converted_text(0) : std::string("<none>");
}

// The refusal a switch of the tool meets while the record is there.
std::string refusal_of_a_new_change(Database& db, Provider provider) {
  return testing::failure_of([&] {
    DatabaseLock lock = db.lock_database();
    store_pending_change(lock, PendingChange{PendingChangeKind::Switch, provider, "b", "t", {}});
  });
}

// A record stored as anything but UTF-8 text (a newer version's, a damaged file's) stops nothing: it is
// kept byte for byte, said at start, and the tool's switches and restores are refused while it is
// there. Numbers and NULL reach the value only in a table declared without types, as a newer version
// may declare it.
TEST_F(InterruptedChangesTest, RecordsStoredAsNoTextAreKeptAndTheToolsChangesRefused) {
  db_->lock_database().execute_batch("DROP TABLE app_settings; CREATE TABLE app_settings (key TEXT PRIMARY KEY, value)");
  const struct {
    const char* sql;
    const char* stored_as;
  } values[] = {{"x'7b7d'", "Blob"}, {"42", "Integer"}, {"4.5", "Real"}, {"NULL", "Null"},
                {"CAST(x'7bff7d' AS TEXT)", "Text（非 UTF-8）"}};
  for (const auto& value : values) {
    SCOPED_TRACE(value.sql);
    db_->lock_database().execute_batch(
        fmt::format("INSERT OR REPLACE INTO app_settings VALUES ('pending_change:codex', {})", value.sql));
    const std::string stored = stored_record(*db_, "pending_change:codex");
    const std::string reason = fmt::format("存储的值是 {}", value.stored_as);

    EXPECT_EQ(undo_interrupted_changes(ctx_, locks_), std::vector<std::string>{kept_record_note("Codex", reason)});
    EXPECT_EQ(refusal_of_a_new_change(*db_, Provider::Codex),
              fmt::format("Codex 有一条本版本无法识别的未完成配置更改记录（{}），已原样保留；在写下它的较新版本 "
                          "Orvane 完成或撤销该更改之前，不能切换或恢复 Codex 的配置",
                          reason));
    clear_pending_change(*db_, Provider::Codex);
    EXPECT_EQ(stored_record(*db_, "pending_change:codex"), stored);
  }
}

// A kind from outside is shown as far as it names itself, in one line: a huge one does not make every
// start write a line as long, nor every refusal that long, and control characters and escape sequences
// never reach the log.
TEST_F(InterruptedChangesTest, AnUnknownKindIsShownCutAndInOneLine) {
  const struct {
    std::string kind;
    std::string shown;
  } cases[] = {
      {std::string(1 << 20, 'k'), std::string(64, 'k') + "…"},
      {"rollback\n\x1b[2Jv3\t", "rollbackv3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string record = SortedJson{{"kind", c.kind}, {"backupId", "b"}}.dump();
    db_->upsert_app_setting("pending_change:claude", record);
    const std::string reason = fmt::format("类型“{}”", c.shown);
    EXPECT_EQ(undo_interrupted_changes(ctx_, locks_), std::vector<std::string>{kept_record_note("Claude Code", reason)});
    const std::string refusal = refusal_of_a_new_change(*db_, Provider::Claude);
    EXPECT_NE(refusal.find(reason), std::string::npos) << refusal;
    EXPECT_LT(refusal.size(), 1000u);
    EXPECT_EQ(db_->get_app_setting("pending_change:claude"), record);
  }
}

// A record of a known kind whose body this version cannot read (a damaged file, a hand edit) may still
// name a backup that is there: it is kept like a record of an unknown kind, with what is wrong, rather
// than dropped for a missing backup; no file is touched.
TEST_F(InterruptedChangesTest, AKnownKindWhoseBodyCannotBeReadIsKept) {
  write_file(settings(), "{}");
  const BackupEntry backup = create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x");
  write_file(settings(), "new");
  const SortedJson files = {{{"path", env().string()}, {"before", nullptr}, {"after", nullptr}},
                            {{"path", settings().string()}, {"before", pending_fingerprint("{}")},
                             {"after", pending_fingerprint("new")}}};
  const SortedJson whole = {{"kind", "switch"}, {"backupId", backup.id}, {"target", "G"}, {"files", files}};
  const struct {
    const char* name;
    std::function<void(SortedJson&)> damage;
  } cases[] = {
      {"files no list", [](SortedJson& r) { r["files"] = SortedJson::object(); }},
      {"a fingerprint of another type", [](SortedJson& r) { r["files"][1]["before"] = 5; }},
      {"a fingerprint missing", [](SortedJson& r) { r["files"][1].erase("after"); }},
      {"a file without its path", [](SortedJson& r) { r["files"][1].erase("path"); }},
      {"no target", [](SortedJson& r) { r.erase("target"); }},
      {"an empty backup id", [](SortedJson& r) { r["backupId"] = ""; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SortedJson damaged = whole;
    c.damage(damaged);
    db_->upsert_app_setting("pending_change:gemini", damaged.dump());
    EXPECT_EQ(undo_interrupted_changes(ctx_, locks_),
              std::vector<std::string>{kept_record_note("Gemini CLI", "类型“switch”的内容无法读取")});
    EXPECT_EQ(read_file(settings()), "new");
    EXPECT_EQ(db_->get_app_setting("pending_change:gemini"), damaged.dump());
    EXPECT_NE(refusal_of_a_new_change(*db_, Provider::Gemini).find("（类型“switch”的内容无法读取）"), std::string::npos);
  }
  // The whole record is undone as ever.
  db_->upsert_app_setting("pending_change:gemini", whole.dump());
  undo_interrupted_changes(ctx_, locks_);
  EXPECT_EQ(read_file(settings()), "{}");
  EXPECT_TRUE(pending_changes(*db_).empty());
}

// A backup row this version cannot read is no missing backup: the record waits with the reason.
TEST_F(InterruptedChangesTest, ARecordWhoseBackupRowCannotBeReadWaits) {
  write_file(settings(), "{}");
  const PlannedChange change{PendingChangeKind::Switch, "G", {{settings(), pending_fingerprint("new")}}};
  const BackupEntry backup =
      create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x", std::nullopt, &change);
  write_file(settings(), "new");
  db_->lock_database().execute_batch("UPDATE backups SET connection_name = x'00'");
  EXPECT_EQ(undo_interrupted_changes(ctx_, locks_),
            std::vector<std::string>{fmt::format("Gemini CLI 上次未完成的配置切换未能撤销，将在下次启动时重试：备份记录“{}”"
                                                 "本版本无法读取（第 3 列 connection_name 的值是 Blob），已原样保留",
                                                 backup.id)});
  EXPECT_EQ(read_file(settings()), "new");
  EXPECT_EQ(pending_changes(*db_).size(), 1u);
}

// A pending change's backup is the way back: the pruning of newer backups never takes it.
TEST_F(InterruptedChangesTest, RetentionKeepsTheBackupOfAPendingChange) {
  write_file(settings(), "{}");
  const PlannedChange change{PendingChangeKind::Switch, "G", {}};
  const BackupEntry pending = create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "x", std::nullopt, &change);
  for (size_t i = 0; i < kBackupsKeptPerTool + 2; ++i) create_config_backup_file(ctx_, locks_.of(Provider::Gemini).hold(), std::nullopt, "y");
  EXPECT_TRUE(get_backup_row(*db_, pending.id));
  EXPECT_TRUE(std::filesystem::exists(pending.path));
}

}  // namespace
}  // namespace orvane
