/*
 * Exercises activate_connection_inner end to end on a SwitchingFixture. Each test arranges config
 * files, rows and scripted remote answers, switches, and then compares the tool's files and their
 * modes, the database text from database_state_of, the backup rows and files, and the exact
 * failure text. Faults come from the fixture's rename hooks, database triggers that abort or
 * ignore writes, and scripted remote failures. Throughout, a refused or failed switch must leave
 * files, rows and settings as they were, while a committed one updates the active, activated_at
 * and baseline settings and the connection states.
 */
#include "switching/activation.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <new>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/switching_json.h"
#include "configuration/interrupted_changes.h"
#include "local_state/backup_rows.h"
#include "local_state/connection_rows.h"
#include "local_state/pending_change.h"
#include "provider_adapter/adapter_records.h"
#include "support/failure_text.h"
#include "support/hostile_files.h"
#include "support/switching_fixture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::failure_of;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

// The tool's own configuration before any switch. A return to the official account must bring back
// its model "o3" and effort "medium", and a managed write must keep its [profiles.work] table.
constexpr const char* kOfficialCodex = R"(# my codex setup
model = "o3"
model_reasoning_effort = "medium"
approval_policy = "on-request"
model_provider = "custom"

[model_providers.custom]
name = "OpenAI"
requires_openai_auth = true
supports_websockets = true
wire_api = "responses"

[profiles.work]
model = "gpt-5-codex"
)";

using testing::names_in;

// Every row and setting the activation may touch, as one comparable text.
std::string database_state_of(Database& db) {
  // Lists connection rows in list_connections order, one line each with state, last activation,
  // model, effort and endpoint ("-" for an absent value), then every app_settings pair sorted by
  // key; two equal texts mean no row or setting changed.
  std::string out;
  for (const ConnectionRecord& c : list_connections(db)) {
    out += c.id + " " + std::string(stored_state_text(c)) + " " + c.last_activated_at.value_or("-") + " " + c.model.value_or("-") + " " +
           c.reasoning_effort.value_or("-") + " " + c.api_endpoint + "\n";
  }
  DatabaseLock lock = db.lock_database();
  Statement settings = lock.prepare("SELECT key, value FROM app_settings ORDER BY key");
  while (settings.step()) out += settings.text(0) + "=" + settings.text(1) + "\n";
  return out;
}

class ActivationTest : public ::testing::Test {
 protected:
  // Every test starts from the official file at mode 0644 and the tool's own login in auth.json,
  // with two ready Provider::Codex connections on remote keys 11 and 12; A carries a model and an
  // effort, B only a model.
  void SetUp() override {
    write_file(f_.codex_config(), kOfficialCodex);
    ::chmod(f_.codex_config().c_str(), 0644);
    write_file(f_.config_dir(Provider::Codex) / "auth.json", testing::kCodexChatgptAuth);
    f_.add_connection("A", Provider::Codex, 11, "gpt-5", "high");
    f_.add_connection("B", Provider::Codex, 12, "gpt-5-mini");
  }

  // Switches through the fixture's context, which carries its file operations, locks and scripted
  // remote.
  ActivationResult activate(std::string_view id) { return activate_connection_inner(f_.ctx, id); }

  std::string database_state() { return database_state_of(*f_.db); }

  size_t backup_count() { return list_backups(*f_.db).size(); }

  testing::SwitchingFixture f_;
};

// One full cycle. Switching to A from the official file stores the pre-switch backup as the
// official baseline. Switching to B keeps that baseline and backs up A's file. Returning to
// official:codex brings back the baseline's model and effort, clears the baseline setting and
// leaves no extra file in the folder.
TEST_F(ActivationTest, OfficialBaselineCycleRestoresModelAndEffort) {
  const ActivationResult to_a = activate("A");
  Json answer = to_json(to_a);
  // The switch's time and the tool's state after it come last, so the page can show the switch
  // without a new snapshot.
  EXPECT_EQ(answer["activatedAt"], f_.db->get_app_setting("activated_at:codex").value_or("missing"));
  EXPECT_EQ(answer["providerStatus"]["provider"], "codex");
  EXPECT_EQ(answer["providerStatus"]["mode"], "zelk");
  EXPECT_EQ(answer["providerStatus"]["activeConnectionId"], "A");
  answer.erase("activatedAt");
  answer.erase("providerStatus");
  // backupId is taken from the result because backup ids are generated; the remaining fields are
  // compared as one dumped text.
  EXPECT_EQ(answer.dump(),
            R"({"connectionId":"A","connectionName":"Conn A","provider":"codex","backupId":")" + *to_a.backup_id +
                R"(","changedFiles":[".codex/config.toml"],"restartHint":"请重启 Codex 使配置生效"})");
  const std::string managed = read_file(f_.codex_config());
  EXPECT_NE(managed.find(R"(experimental_bearer_token = "sk-A-secret")"), std::string::npos) << managed;
  EXPECT_NE(managed.find(R"(model = "gpt-5")"), std::string::npos);
  EXPECT_NE(managed.find("[profiles.work]"), std::string::npos);
  // The managed file holds a bearer token, so it is written with mode 0600 even though the
  // official file was 0644.
  EXPECT_EQ(mode_of(f_.codex_config()), 0600);
  EXPECT_EQ(f_.db->get_app_setting("official_baseline:codex"), to_a.backup_id);
  EXPECT_EQ(f_.db->get_app_setting("active:codex"), "A");
  EXPECT_EQ(load_connection(*f_.db, "A")->state, ConnectionState::Active);
  EXPECT_EQ(load_connection(*f_.db, "A")->last_activated_at, f_.db->get_app_setting("activated_at:codex"));
  // The pre-switch backup holds the official file, labelled as the official account.
  const BackupEntry baseline = *get_backup_row(*f_.db, *to_a.backup_id);
  EXPECT_EQ(baseline.connection_id, "official:codex");
  EXPECT_EQ(baseline.connection_name, "OpenAI Official");

  const ActivationResult to_b = activate("B");
  EXPECT_EQ(f_.db->get_app_setting("official_baseline:codex"), to_a.backup_id);
  EXPECT_EQ(load_connection(*f_.db, "A")->state, ConnectionState::Ready);
  EXPECT_EQ(load_connection(*f_.db, "B")->state, ConnectionState::Active);
  EXPECT_EQ(get_backup_row(*f_.db, *to_b.backup_id)->connection_name, "Conn A");
  // B has no effort, so the effort line written for A must be removed, not left behind.
  EXPECT_EQ(read_file(f_.codex_config()).find("model_reasoning_effort"), std::string::npos);

  const ActivationResult to_official = activate("official:codex");
  EXPECT_EQ(to_official.connection_id, "official:codex");
  EXPECT_EQ(to_official.connection_name, "OpenAI Official");
  ASSERT_TRUE(to_official.provider_status);
  EXPECT_EQ(to_official.provider_status->mode, ProviderRuntimeMode::Official);
  EXPECT_EQ(to_official.provider_status->active_connection_id, "official:codex");
  EXPECT_EQ(to_official.activated_at, f_.db->get_app_setting("activated_at:codex"));
  const std::string official = read_file(f_.codex_config());
  EXPECT_NE(official.find(R"(model = "o3")"), std::string::npos) << official;
  EXPECT_NE(official.find(R"(model_reasoning_effort = "medium")"), std::string::npos) << official;
  // Neither key text nor base_url may remain once the official file is back.
  EXPECT_EQ(official.find("sk-"), std::string::npos) << official;
  EXPECT_EQ(official.find("base_url"), std::string::npos) << official;
  EXPECT_FALSE(f_.db->get_app_setting("official_baseline:codex"));
  EXPECT_EQ(f_.db->get_app_setting("active:codex"), "official:codex");
  EXPECT_EQ(load_connection(*f_.db, "B")->state, ConnectionState::Ready);
  EXPECT_EQ(f_.ctx.tools.make_adapter(Provider::Codex)->inspect_live_config({}, std::nullopt).mode,
            ProviderRuntimeMode::Official);
  // Only the tool's two files remain, so no temporary file from the atomic writes was left behind.
  EXPECT_EQ(names_in(f_.config_dir(Provider::Codex)), (std::vector<std::string>{"auth.json", "config.toml"}));
}

// config.toml linked in from a dotfiles folder: switches, the restore after a failed commit and the
// restore of a backup all write the linked file; the link itself stays.
TEST_F(ActivationTest, LinkedConfigurationFilesStayLinks) {
  // The link target lies outside the config folder. still_linked requires config.toml to stay a
  // link to exactly this path and the dotfiles folder to hold only codex.toml.
  const auto linked = f_.dir.path() / "dotfiles/codex.toml";
  write_file(linked, kOfficialCodex);
  ::chmod(linked.c_str(), 0644);
  std::filesystem::remove(f_.codex_config());
  std::filesystem::create_symlink(linked, f_.codex_config());
  auto still_linked = [&] {
    EXPECT_TRUE(std::filesystem::is_symlink(f_.codex_config()));
    EXPECT_EQ(std::filesystem::read_symlink(f_.codex_config()), linked);
    EXPECT_EQ(names_in(f_.config_dir(Provider::Codex)), (std::vector<std::string>{"auth.json", "config.toml"}));
    EXPECT_EQ(names_in(linked.parent_path()), std::vector<std::string>{"codex.toml"});
  };

  const ActivationResult to_a = activate("A");
  still_linked();
  EXPECT_NE(read_file(linked).find("sk-A-secret"), std::string::npos);
  EXPECT_EQ(mode_of(linked), 0600);
  EXPECT_EQ(f_.ctx.tools.make_adapter(Provider::Codex)->inspect_live_config({}, std::nullopt).mode,
            ProviderRuntimeMode::External);  // the managed file is read through the link

  {
    DatabaseLock lock = f_.db->lock_database();
    // The trigger makes the commit fail after the new file is written, which forces the restore
    // through the link; the trigger is dropped again before the backup restore.
    lock.execute_batch("CREATE TRIGGER refuse BEFORE INSERT ON app_settings WHEN NEW.key LIKE 'active:%' BEGIN SELECT RAISE(ABORT, 'no'); END");
  }
  EXPECT_EQ(failure_of([&] { activate("B"); }),
            "切换失败（提交当前目标）：本地数据库错误：no；已恢复并复核切换前配置");
  still_linked();
  EXPECT_NE(read_file(linked).find("sk-A-secret"), std::string::npos);
  {
    DatabaseLock lock = f_.db->lock_database();
    lock.execute_batch("DROP TRIGGER refuse");
  }

  restore_backup(f_.ctx.backups, *to_a.backup_id);
  still_linked();
  // Restoring the pre-switch backup brings back the official bytes and the original mode 0644
  // through the link.
  EXPECT_EQ(read_file(linked), kOfficialCodex);
  EXPECT_EQ(mode_of(linked), 0644);
}

// A record of a change this version cannot read (a newer version's kind) is its writer's to finish: a
// switch of that tool would overwrite it, so it is refused before any file, backup or row changes, and
// the record stays byte for byte. Another tool's record stops nothing here.
TEST_F(ActivationTest, ARecordOfAnUnknownChangeStopsSwitchesOfItsToolOnly) {
  // The same record, with a kind this version does not know, is stored under both the codex and
  // claude keys; only the codex one may block this switch, and the claude one must outlast both
  // the switch and a claude commit.
  const std::string record = R"({"kind": "rollback-v3","backupId":"b-newer"})";
  f_.db->upsert_app_setting("pending_change:codex", record);
  f_.db->upsert_app_setting("pending_change:claude", record);
  const std::string before = database_state();
  EXPECT_EQ(failure_of([&] { activate("A"); }),
            "Codex 有一条本版本无法识别的未完成配置更改记录（类型“rollback-v3”），已原样保留；在写下它的较新版本 "
            "Orvane 完成或撤销该更改之前，不能切换或恢复 Codex 的配置");
  EXPECT_EQ(read_file(f_.codex_config()), kOfficialCodex);
  EXPECT_EQ(database_state(), before);
  // There is no backup file either, so the refusal comes before the pre-switch backup is taken.
  EXPECT_EQ(names_in(f_.dir.path() / "backups"), std::vector<std::string>{});

  f_.db->delete_app_setting("pending_change:codex");
  // Once the codex record is deleted, the same switch succeeds and leaves no pending record for
  // codex behind.
  EXPECT_EQ(activate("A").connection_id, "A");
  EXPECT_EQ(f_.db->get_app_setting("pending_change:claude"), record);
  EXPECT_FALSE(f_.db->get_app_setting("pending_change:codex"));
  // Even a commit of that tool, which ends a change of this version's, leaves the other's record alone.
  commit_activation(*f_.db, ActivationCommit{.provider = Provider::Claude, .value = "official:claude", .time = "t"});
  EXPECT_EQ(f_.db->get_app_setting("pending_change:claude"), record);
}

TEST_F(ActivationTest, DanglingLinkIsRefusedBeforeAnythingIsWritten) {
  std::filesystem::remove(f_.codex_config());
  const auto missing = f_.dir.path() / "dotfiles/gone.toml";
  // The link points into a folder that does not exist, and the refusal must not create that
  // folder.
  std::filesystem::create_symlink(missing, f_.codex_config());
  const std::string before = database_state();
  EXPECT_EQ(failure_of([&] { activate("A"); }),
            f_.codex_config().string() + " 是指向不存在位置的符号链接，已停止写入；请修复或删除该链接后重试");
  EXPECT_TRUE(std::filesystem::is_symlink(f_.codex_config()));
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  EXPECT_EQ(database_state(), before);
  // The database text and the empty backup list show that the refusal came before any stored
  // change.
  EXPECT_EQ(backup_count(), 0u);
}

// Enabling a connection while the tool's configuration is a pipe, a device or a huge file answers at
// once with a refusal and changes nothing: no write, no backup, no stored state.
TEST_F(ActivationTest, AToolFileThatIsNotRegularOrIsHugeIsRefusedAtOnce) {
  const std::string before = database_state();
  for (testing::HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, f_.codex_config());
    std::string failure;
    // The refusal text differs by kind; the test requires only that there is one and that the
    // state is unchanged.
    testing::run_promptly([&] { failure = testing::required_failure_of([&] { activate("A"); }); });
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(database_state(), before);
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(names_in(f_.config_dir(Provider::Codex)), (std::vector<std::string>{"auth.json", "config.toml"}));
  }
}

// A folder where the tool's file should be stops the switch before anything is written, and the
// user is told which file, in the words of the rest of the switch.
TEST_F(ActivationTest, AFolderInPlaceOfTheConfigurationIsNamed) {
  std::filesystem::remove(f_.codex_config());
  std::filesystem::create_directory(f_.codex_config());
  const std::string before = database_state();
  // The file is named with the home shortened to ~, the same way the other switch failures name
  // it.
  EXPECT_EQ(failure_of([&] { activate("A"); }), "本地文件操作失败：~/.codex/config.toml 是文件夹，这里需要的是文件");
  EXPECT_EQ(database_state(), before);
  EXPECT_TRUE(std::filesystem::is_directory(f_.codex_config()));
}

TEST_F(ActivationTest, AlreadyTheCurrentTargetWritesNothing) {
  // The tool is already on its own account with no baseline, so going official does nothing: no
  // backup id, no changed files, the file untouched.
  const ActivationResult official = activate("official:codex");
  EXPECT_EQ(official.restart_hint, kAlreadyOfficial);
  EXPECT_FALSE(official.backup_id);
  EXPECT_TRUE(official.changed_files.empty());
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_EQ(read_file(f_.codex_config()), kOfficialCodex);

  activate("A");
  const std::string file = read_file(f_.codex_config());
  const std::string db = database_state();
  const size_t backups = backup_count();
  // Renames are cleared so the test can show that the second switch to A makes no atomic write at
  // all.
  f_.ops.renames.clear();
  const ActivationResult again = activate("A");
  Json answer = to_json(again);
  // Nothing was committed: no time; the tool's state is still the one to show.
  EXPECT_EQ(answer["activatedAt"], nullptr);
  EXPECT_EQ(answer["providerStatus"]["activeConnectionId"], "A");
  answer.erase("activatedAt");
  answer.erase("providerStatus");
  EXPECT_EQ(answer.dump(),
            R"({"connectionId":"A","connectionName":"Conn A","provider":"codex","backupId":null,"changedFiles":[],"restartHint":"该 Connection 已经是当前目标"})");
  EXPECT_EQ(read_file(f_.codex_config()), file);
  EXPECT_EQ(database_state(), db);
  EXPECT_EQ(backup_count(), backups);
  EXPECT_TRUE(f_.ops.renames.empty());
}

TEST_F(ActivationTest, LiveModelChangeIsCopiedBackBeforeLeaving) {
  activate("A");
  std::string live = read_file(f_.codex_config());
  // 15 and 31 are the lengths of model = "gpt-5" and model_reasoning_effort = "high". The new
  // effort has spaces around it, so the copy back must trim " low " to "low".
  live.replace(live.find(R"(model = "gpt-5")"), 15, R"(model = "gpt-5.5")");
  live.replace(live.find(R"(model_reasoning_effort = "high")"), 31, R"(model_reasoning_effort = " low ")");
  write_file(f_.codex_config(), live);

  // Leaving A copies its live model and effort back into A's row; B's stored model stays
  // untouched.
  activate("B");
  const ConnectionRecord a = *load_connection(*f_.db, "A");
  EXPECT_EQ(a.model, "gpt-5.5");
  EXPECT_EQ(a.reasoning_effort, "low");
  EXPECT_EQ(load_connection(*f_.db, "B")->model, "gpt-5-mini");
}

TEST_F(ActivationTest, RemoteCheckFailuresStopBeforeAnythingLocalChanges) {
  struct Case {
    std::string name;
    std::function<void(testing::SwitchingFixture&)> arrange;
    std::string error;
  };
  // Each case breaks one remote check, and every one must stop the switch before any local state
  // changes.
  const std::vector<Case> cases = {
      {"endpoint", [](auto& f) { f.remote.endpoint_failure = AppError::network("connect refused"); },
       "网络请求失败：connect refused"},
      {"no key id",
       [](auto& f) {
         DatabaseLock lock = f.db->lock_database();
         lock.execute_batch("UPDATE connections SET remote_api_key_id = NULL WHERE id = 'A'");
       },
       "连接缺少远端 API Key 标识，已阻止切换"},
      {"no group id",
       [](auto& f) {
         DatabaseLock lock = f.db->lock_database();
         lock.execute_batch("UPDATE connections SET group_id = NULL WHERE id = 'A'");
       },
       "连接缺少远端 Group 标识，已阻止切换"},
      {"deleted", [](auto& f) { f.remote.keys.erase(11); }, "远端 API Key 已被删除，请修复连接后再切换"},
      {"disabled", [](auto& f) { f.remote.keys[11].status = "disabled"; }, "远端 API Key 状态为 disabled，已阻止切换"},
      {"moved", [](auto& f) { f.remote.keys[11].group_id = 2; },
       "远端 API Key 的 Group 已在网页中变更，请确认后更新本机连接"},
      {"no group", [](auto& f) { f.remote.keys[11].group_id = std::nullopt; },
       "远端 API Key 的 Group 已在网页中变更，请确认后更新本机连接"},
      {"group off", [](auto& f) { f.remote.keys[11].group->status = "disabled"; },
       "远端 API Key 所属 Group 已停用，已阻止切换"},
      {"settings", [](auto& f) { f.remote.settings_failure = AppError::network("timeout"); }, "网络请求失败：timeout"},
  };
  // A fresh fixture for each case, so no case's remote state or rows carry over into the next.
  for (const Case& c : cases) {
    testing::SwitchingFixture f;
    write_file(f.codex_config(), kOfficialCodex);
    write_file(f.config_dir(Provider::Codex) / "auth.json", testing::kCodexChatgptAuth);
    f.add_connection("A", Provider::Codex, 11, "gpt-5");
    f.remote.keys[11].key = SecretString("sk-A-rotated");  // would replace the keychain copy after the checks
    f.remote.api_base_url = "https://api.relay.test";  // would change the stored endpoint
    c.arrange(f);
    // Each case must fail with its exact text; the checks after it show that the keychain, the
    // row, the file, the backups and the settings are unchanged.
    EXPECT_EQ(failure_of([&] { activate_connection_inner(f.ctx, "A"); }), c.error) << c.name;
    EXPECT_EQ(f.keychain->stored("connection:A"), "sk-A-secret") << c.name;
    EXPECT_EQ(load_connection(*f.db, "A")->api_endpoint, "https://relay.test") << c.name;
    EXPECT_EQ(read_file(f.codex_config()), kOfficialCodex) << c.name;
    EXPECT_TRUE(list_backups(*f.db).empty()) << c.name;
    EXPECT_FALSE(f.db->get_app_setting("active:codex")) << c.name;
    EXPECT_EQ(load_connection(*f.db, "A")->state, ConnectionState::Ready) << c.name;
    EXPECT_TRUE(names_in(f.dir.path() / "backups").empty()) << c.name;
  }
}

TEST_F(ActivationTest, KeychainCopyAndEndpointFollowTheService) {
  f_.remote.keys[11].key = SecretString("sk-A-rotated");
  // The endpoint arrives with surrounding spaces and a trailing slash; it is stored and written
  // without them.
  f_.remote.api_base_url = " https://api.relay.test/ ";
  activate("A");
  EXPECT_EQ(f_.keychain->stored("connection:A"), "sk-A-rotated");
  EXPECT_EQ(load_connection(*f_.db, "A")->api_endpoint, "https://api.relay.test");
  const std::string live = read_file(f_.codex_config());
  EXPECT_NE(live.find(R"(base_url = "https://api.relay.test")"), std::string::npos) << live;
  EXPECT_NE(live.find("sk-A-rotated"), std::string::npos);
}

TEST_F(ActivationTest, TargetsThatCannotBeSwitchedTo) {
  // An unknown id and an official: id of an unknown provider get the same not-found text.
  EXPECT_EQ(failure_of([&] { activate("nope"); }), "连接不存在或已被删除");
  EXPECT_EQ(failure_of([&] { activate("official:nope"); }), "连接不存在或已被删除");
  // With neither the official login file nor a config left, there is nothing to return to, so the
  // official account itself is refused.
  std::filesystem::remove(f_.config_dir(Provider::Codex) / "auth.json");
  std::filesystem::remove(f_.codex_config());
  EXPECT_EQ(failure_of([&] { activate("official:codex"); }),
            "未检测到 OpenAI Official 的官方登录或可恢复基线，请先在官方客户端完成登录");
  EXPECT_EQ(backup_count(), 0u);
}

// A kind, state, provider or key ownership that this version does not know: the connection is not
// switched to, and neither its keychain copy nor its row follows the service (whose endpoint and key
// have moved on here); the tool's own account stays reachable with such rows stored.
TEST_F(ActivationTest, ConnectionsWithATextThisVersionDoesNotKnowAreNotSwitchedTo) {
  f_.add_connection("C", Provider::Codex, 13);
  f_.add_connection("D", Provider::Codex, 14);
  // A to D each get one unknown text in one column, and every endpoint is set to an old value, so
  // a row that had followed the service would differ from db_before.
  f_.db->lock_database().execute_batch(
      "UPDATE connections SET kind = 'team' WHERE id = 'A'; UPDATE connections SET state = 'paused' WHERE id = 'B';"
      "UPDATE connections SET provider = 'cursor' WHERE id = 'C';"
      "UPDATE connections SET remote_key_ownership = 'shared-v2' WHERE id = 'D';"
      "UPDATE connections SET api_endpoint = 'https://old.relay.test'");
  // Every remote key is rotated too, and write_count shows that the keychain was never written.
  for (auto& [id, key] : f_.remote.keys) key.key = SecretString("sk-rotated-" + std::to_string(id));
  const std::string config = read_file(f_.codex_config());
  const std::string db_before = database_state();
  const size_t keychain_writes = f_.keychain->write_count();
  struct Case {
    const char* id;
    const char* error;
  };
  for (const Case& c : {Case{"A", "只能启用托管连接"}, Case{"B", "连接状态“paused”无法识别，已阻止切换"},
                        Case{"C", "连接 Provider“cursor”无法识别，已阻止切换"},
                        Case{"D", "远端 API Key 归属“shared-v2”无法识别，已阻止切换"}}) {
    EXPECT_EQ(failure_of([&] { activate(c.id); }), c.error);
  }
  EXPECT_EQ(read_file(f_.codex_config()), config);
  EXPECT_EQ(database_state(), db_before);
  EXPECT_EQ(f_.keychain->write_count(), keychain_writes);
  EXPECT_EQ(backup_count(), 0u);

  // The official switch still succeeds with these rows stored, and the database text stays as it
  // was.
  EXPECT_EQ(activate("official:codex").connection_id, "official:codex");
  EXPECT_EQ(database_state(), db_before);
}

// The record of the switch is in the database, with the pre-switch backup, before the first file is
// replaced; the commit ends it, and so does a failure undone in the same process.
TEST_F(ActivationTest, TheRecordOfTheSwitchLastsFromItsBackupToItsCommit) {
  std::vector<PendingChange> seen;
  // The hook snapshots the pending records at the moment the config file is about to be replaced;
  // a rename aimed at any other target is ignored.
  f_.ops.before_rename = [&](const std::filesystem::path& target) {
    if (target == f_.codex_config()) seen = pending_changes(*f_.db);
  };
  const ActivationResult to_a = activate("A");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, PendingChangeKind::Switch);
  EXPECT_EQ(seen[0].backup_id, *to_a.backup_id);
  EXPECT_EQ(seen[0].target, "A");
  ASSERT_EQ(seen[0].files.size(), 1u);
  // The record holds fingerprints of the file before and after, checked here against
  // pending_fingerprint of the official text and of what was finally written.
  EXPECT_EQ(seen[0].files[0].before, pending_fingerprint(kOfficialCodex));
  EXPECT_EQ(seen[0].files[0].after, pending_fingerprint(read_file(f_.codex_config())));
  EXPECT_TRUE(pending_changes(*f_.db).empty());

  // This trigger stops only a ready row turning active. B's switch therefore writes its file,
  // fails at commit and is undone, and its record must be gone as well.
  f_.db->lock_database().execute_batch(
      "CREATE TRIGGER refuse BEFORE UPDATE ON connections WHEN OLD.state = 'ready' AND NEW.state = 'active' "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  seen.clear();
  EXPECT_EQ(failure_of([&] { activate("B"); }),
            "切换失败（提交当前目标）：本地数据库错误：no；已恢复并复核切换前配置");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(pending_changes(*f_.db).empty());
}

TEST_F(ActivationTest, LostBaselineStopsTheWayBack) {
  activate("A");
  {
    DatabaseLock lock = f_.db->lock_database();
    // Deleting every backup row removes the baseline that the way back needs; the switch must
    // refuse and leave the managed file as it is.
    lock.execute_batch("DELETE FROM backups");
  }
  const std::string file = read_file(f_.codex_config());
  EXPECT_EQ(failure_of([&] { activate("official:codex"); }),
            "官方配置基线已丢失，已停止切换；请先从配置备份页确认可用还原点");
  EXPECT_EQ(read_file(f_.codex_config()), file);
}

// Each fault strikes after the pre-switch backup; afterwards the tool's files, their modes, the rows
// and the settings must be as the fault's row says, and no temporary file may be left.
TEST_F(ActivationTest, FaultsDuringTheSwitch) {
  struct Fault {
    std::string name;
    std::function<void(testing::SwitchingFixture&)> arrange;
    std::string error;
    bool files_restored;  // false: the managed file stays (only when the restore itself failed)
  };
  const std::string concurrent = "someone else's edit\n";
  // Builds a hook that runs `action` only the first time its target is the config file; the shared
  // counter stays common to every copy that std::function makes.
  auto once_on_config = [](testing::SwitchingFixture& f, auto action) {
    auto count = std::make_shared<int>(0);
    return [&f, count, action](const std::filesystem::path& target) {
      if (target == f.codex_config() && (*count)++ == 0) action(target);
    };
  };
  const std::vector<Fault> faults = {
      {"write fails",
       [&](auto& f) { f.ops.before_rename = once_on_config(f, [](auto&) { testing::fail_as_disk_full(); }); },
       "切换失败（写入或复核目标配置）：本地文件操作失败：磁盘空间不足，无法写入 ~/.codex/config.toml；已恢复并复核切换前配置", true},
      // A directory that refuses every write: nothing changed, so the restore has nothing to write.
      {"every write fails",
       [](auto& f) {
         f.ops.before_rename = [&f](const std::filesystem::path& target) {
           if (target == f.codex_config()) testing::fail_as_disk_full();
         };
       },
       "切换失败（写入或复核目标配置）：本地文件操作失败：磁盘空间不足，无法写入 ~/.codex/config.toml；已恢复并复核切换前配置", true},
      {"read-back differs",
       [&](auto& f) { f.ops.after_rename = once_on_config(f, [](auto& t) { write_file(t, read_file(t) + "#"); }); },
       "切换失败（写入或复核目标配置）：写入后复核失败：磁盘配置与预生成内容不一致；已恢复并复核切换前配置", true},
      {"commit aborts",
       [](auto& f) {
         DatabaseLock lock = f.db->lock_database();
         lock.execute_batch(
             "CREATE TRIGGER refuse BEFORE INSERT ON app_settings WHEN NEW.key LIKE 'active:%' BEGIN SELECT RAISE(ABORT, 'commit refused'); END");
       },
       "切换失败（提交当前目标）：本地数据库错误：commit refused；已恢复并复核切换前配置", true},
      {"commit ignored",
       [](auto& f) {
         DatabaseLock lock = f.db->lock_database();
         lock.execute_batch(
             "CREATE TRIGGER skip BEFORE UPDATE ON connections WHEN NEW.state = 'active' BEGIN SELECT RAISE(IGNORE); END");
       },
       "切换失败（提交当前目标）：目标 Connection 不存在或 Provider 不匹配；已恢复并复核切换前配置", true},
      {"restore fails too",
       [](auto& f) {
         {
           DatabaseLock lock = f.db->lock_database();
           lock.execute_batch(
               "CREATE TRIGGER refuse BEFORE INSERT ON app_settings WHEN NEW.key LIKE 'active:%' BEGIN SELECT RAISE(ABORT, 'commit refused'); END");
         }
         auto count = std::make_shared<int>(0);
         // The first config rename, the switch's own write, succeeds and every later one fails, so
         // the restore cannot write and the managed file stays.
         f.ops.before_rename = [&f, count](const std::filesystem::path& target) {
           if (target == f.codex_config() && (*count)++ > 0) testing::fail_as_disk_full();
         };
       },
       "切换失败（提交当前目标）：本地数据库错误：commit refused；自动恢复未完整成功：本地文件操作失败：磁盘空间不足，无法写入 "
       "~/.codex/config.toml",
       false},
  };
  for (const Fault& fault : faults) {
    testing::SwitchingFixture f;
    write_file(f.codex_config(), kOfficialCodex);
    ::chmod(f.codex_config().c_str(), 0644);
    write_file(f.config_dir(Provider::Codex) / "auth.json", testing::kCodexChatgptAuth);
    f.add_connection("A", Provider::Codex, 11, "gpt-5");
    // The tool is recorded as on its official account beforehand, so an undone switch must leave
    // these two settings exactly as they were.
    f.db->upsert_app_setting("active:codex", "official:codex");
    f.db->upsert_app_setting("activated_at:codex", "2026-01-01T00:00:00+00:00");
    const std::string db_before = database_state_of(*f.db);
    fault.arrange(f);

    const std::string error = failure_of([&] { activate_connection_inner(f.ctx, "A"); });
    EXPECT_EQ(error, fault.error) << fault.name;
    // No failure text may contain the connection's secret.
    EXPECT_EQ(error.find("sk-A-secret"), std::string::npos) << fault.name;
    if (fault.files_restored) {
      EXPECT_EQ(read_file(f.codex_config()), kOfficialCodex) << fault.name;
      EXPECT_EQ(mode_of(f.codex_config()), 0644) << fault.name;
    } else {
      EXPECT_NE(read_file(f.codex_config()).find("sk-A-secret"), std::string::npos) << fault.name;
      EXPECT_EQ(mode_of(f.codex_config()), 0600) << fault.name;
      // What could not be undone now is left on record for the next start, which undoes it.
      ASSERT_EQ(pending_changes(*f.db).size(), 1u) << fault.name;
      f.ops.before_rename = nullptr;
      // With the hook cleared, undoing interrupted changes rewrites the file from the pre-switch
      // backup and ends the record.
      undo_interrupted_changes(f.ctx.backups, f.locks);
      EXPECT_EQ(read_file(f.codex_config()), kOfficialCodex) << fault.name;
    }
    EXPECT_TRUE(pending_changes(*f.db).empty()) << fault.name;
    EXPECT_EQ(database_state_of(*f.db), db_before) << fault.name;
    EXPECT_EQ(names_in(f.config_dir(Provider::Codex)), (std::vector<std::string>{"auth.json", "config.toml"}))
        << fault.name;
    // Only the pre-switch backup, whose file exists.
    const auto backups = list_backups(*f.db);
    ASSERT_EQ(backups.size(), 1u) << fault.name;
    EXPECT_EQ(names_in(f.dir.path() / "backups"), std::vector<std::string>{backups[0].id + ".zelkbackup"});
  }
}

TEST_F(ActivationTest, AnotherProgramChangingTheFileStopsTheWrite) {
  const std::string edit = "# edited by hand while switching\n";
  f_.ops.after_rename = [&](const std::filesystem::path& target) {
    // The pre-switch backup has just been written: the render is done, the write has not begun.
    if (target.parent_path() == f_.dir.path() / "backups") write_file(f_.codex_config(), edit);
  };
  const std::string db_before = database_state();
  EXPECT_EQ(failure_of([&] { activate("A"); }),
            "配置已被其他应用修改：.codex/config.toml 在切换准备期间发生变化；已停止写入，请刷新后重试");
  EXPECT_EQ(read_file(f_.codex_config()), edit);
  EXPECT_EQ(mode_of(f_.codex_config()), 0644);
  EXPECT_EQ(names_in(f_.config_dir(Provider::Codex)), (std::vector<std::string>{"auth.json", "config.toml"}));
  EXPECT_EQ(database_state(), db_before);
  // The switch never renamed over the config, so the edit survives with its mode 0644.
  EXPECT_EQ(f_.ops.renames.count(f_.codex_config()), 0u);
}

// The baseline change is one of three, so storing and clearing can no longer both be asked for; each
// does exactly what it names.
TEST_F(ActivationTest, CommitMakesTheOneBaselineChangeItIsGiven) {
  struct Case {
    const char* name;
    BaselineChange change;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"keep", KeepBaseline{}, "old"},
      {"store", StoreBaseline{"new"}, "new"},
      {"clear", ClearBaseline{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case first resets the baseline to "old", so every change is measured from the same
    // start.
    f_.db->upsert_app_setting("official_baseline:codex", "old");
    commit_activation(*f_.db, ActivationCommit{.provider = Provider::Codex, .value = "official:codex", .time = "t",
                                               .baseline = c.change});
    EXPECT_EQ(f_.db->get_app_setting("official_baseline:codex"), c.after) << c.name;
    EXPECT_EQ(f_.db->get_app_setting("active:codex"), "official:codex") << c.name;
  }
  // Connection A is a Provider::Codex connection, so a Provider::Claude commit naming it fails and
  // stores no active setting.
  EXPECT_EQ(failure_of([&] { commit_activation(*f_.db, ActivationCommit{.provider = Provider::Claude, .value = "A", .time = "t"}); }),
            "目标 Connection 不存在或 Provider 不匹配");
  EXPECT_FALSE(f_.db->get_app_setting("active:claude"));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// After switching to A, the file is replaced with one this program did not write. Going official
// keeps that live file rather than the baseline's o3 model, and drops the stored baseline.
TEST_F(ActivationTest, ExternalLiveConfigurationIgnoresAndClearsTheBaseline) {
  activate("A");
  ASSERT_TRUE(f_.db->get_app_setting("official_baseline:codex"));
  write_file(f_.codex_config(), "model = \"gpt-4.1\"\nmodel_provider = \"openai\"\n");

  activate("official:codex");
  const std::string official = read_file(f_.codex_config());
  EXPECT_NE(official.find(R"(model = "gpt-4.1")"), std::string::npos) << official;
  EXPECT_EQ(official.find("o3"), std::string::npos) << official;
  EXPECT_FALSE(f_.db->get_app_setting("official_baseline:codex"));

  // Without the tool's own login the external configuration cannot be left for the official account.
  write_file(f_.codex_config(), "model_provider = \"openai\"\n");
  // The second attempt also loses auth.json, so neither a login nor a baseline is left to return
  // to.
  std::filesystem::remove(f_.config_dir(Provider::Codex) / "auth.json");
  EXPECT_EQ(failure_of([&] { activate("official:codex"); }),
            "未检测到 OpenAI Official 的官方登录或可恢复基线，请先在官方客户端完成登录");
}

TEST(ActivationOtherToolsTest, ClaudeEffortIsBackfilledAsAbsent) {
  testing::SwitchingFixture f;
  f.add_connection("C1", Provider::Claude, 21, "claude-sonnet");
  f.add_connection("C2", Provider::Claude, 22, "claude-opus");
  {
    DatabaseLock lock = f.db->lock_database();
    // C1 is given an effort in its row. When C1 is left, that effort is cleared by the copy back
    // while its model stays.
    lock.execute_batch("UPDATE connections SET reasoning_effort = 'high' WHERE id = 'C1'");
  }
  const ActivationResult first = activate_connection_inner(f.ctx, "C1");
  EXPECT_EQ(first.changed_files, std::vector<std::string>{".claude/settings.json"});
  EXPECT_EQ(first.restart_hint, "请重启 Claude Code 使配置生效");
  activate_connection_inner(f.ctx, "C2");
  const ConnectionRecord c1 = *load_connection(*f.db, "C1");
  EXPECT_EQ(c1.model, "claude-sonnet");
  EXPECT_FALSE(c1.reasoning_effort);
}

// Whatever the second file's write throws, the first file written is undone: both files as they were,
// bytes and modes, and no temporary file left.
TEST(ActivationOtherToolsTest, GeminiSecondFileFailingRestoresBoth) {
  struct Case {
    std::string name;
    std::optional<std::string> env_before;
    std::function<void()> fail;
    std::string reason;
  };
  // Only the second case starts with an existing .env at 0640, and it throws an error whose text
  // is the secret, which must show only as the generic reason. The other cases start without .env,
  // so the restore must remove the one the switch wrote.
  const std::vector<Case> cases = {
      {"disk full", std::nullopt, [] { testing::fail_as_disk_full(); },
       "本地文件操作失败：磁盘空间不足，无法写入 ~/.gemini/settings.json"},
      {"other exception", "# mine\nTHEME=dark\n",
       [] { throw std::filesystem::filesystem_error("sk-G-secret", std::make_error_code(std::errc::io_error)); },
       "内部错误"},
      {"allocation", std::nullopt, [] { throw std::bad_alloc(); }, "内部错误"},
  };
  for (const Case& c : cases) {
    testing::SwitchingFixture f;
    const std::filesystem::path env = f.config_dir(Provider::Gemini) / ".env";
    const std::filesystem::path settings = f.config_dir(Provider::Gemini) / "settings.json";
    const std::string original = "{\n  \"theme\": \"dark\"\n}\n";
    write_file(settings, original);
    ::chmod(settings.c_str(), 0644);
    if (c.env_before) {
      write_file(env, *c.env_before);
      ::chmod(env.c_str(), 0640);
    }
    f.add_connection("G", Provider::Gemini, 31, "gemini-2.5-pro");
    bool failed = false;  // only the switch's write of the second file fails, not the restore's
    f.ops.before_rename = [&](const std::filesystem::path& target) {
      // The settings write fails only after .env has been renamed into place exactly once and only
      // the first time, so the fault strikes between the two writes and the restore's own renames
      // run unhindered.
      if (target == settings && f.ops.renames.count(env) == 1 && !failed) {
        failed = true;
        c.fail();
      }
    };
    const std::string error = failure_of([&] { activate_connection_inner(f.ctx, "G"); });
    // The expected text is the stage prefix, then the case's reason, then the note that the
    // earlier configuration was restored and checked.
    EXPECT_EQ(error, "切换失败（写入或复核目标配置）：" + c.reason + "；已恢复并复核切换前配置") << c.name;
    EXPECT_TRUE(failed) << c.name;
    EXPECT_EQ(read_file(settings), original) << c.name;
    EXPECT_EQ(mode_of(settings), 0644) << c.name;
    if (c.env_before) {
      EXPECT_EQ(read_file(env), *c.env_before) << c.name;
      EXPECT_EQ(mode_of(env), 0640) << c.name;
      EXPECT_EQ(names_in(f.config_dir(Provider::Gemini)), (std::vector<std::string>{".env", "settings.json"})) << c.name;
    } else {
      EXPECT_EQ(names_in(f.config_dir(Provider::Gemini)), std::vector<std::string>{"settings.json"}) << c.name;
    }
    EXPECT_FALSE(f.db->get_app_setting("active:gemini")) << c.name;

    // Without the hook the same switch succeeds, reports both files and leaves .env at 0600, even
    // where it was 0640 before.
    f.ops.before_rename = nullptr;
    const ActivationResult result = activate_connection_inner(f.ctx, "G");
    EXPECT_EQ(result.changed_files, (std::vector<std::string>{".gemini/.env", ".gemini/settings.json"}));
    EXPECT_NE(read_file(env).find("sk-G-secret"), std::string::npos);
    EXPECT_EQ(mode_of(env), 0600);
  }
}

// .env names the connection while settings.json still selects another sign-in (the CLI then refuses
// the key): that is not "already the target", and enabling the connection writes both files again.
TEST(ActivationOtherToolsTest, HalfSwitchedGeminiIsNotTakenAsTheTarget) {
  testing::SwitchingFixture f;
  f.add_connection("G", Provider::Gemini, 31, "gemini-2.5-pro");
  const std::filesystem::path settings = f.config_dir(Provider::Gemini) / "settings.json";
  activate_connection_inner(f.ctx, "G");
  // A different selectedType is written into settings.json. inspect_live_config still reports
  // ProviderRuntimeMode::Zelk for G but sets normalization_required, and the next activation must
  // rewrite the files rather than answer that G is already the target.
  write_file(settings, R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");

  const ProviderRuntimeStatus live = f.ctx.tools.make_adapter(Provider::Gemini)
                                         ->inspect_live_config(adapter_connections(list_connections(*f.db)), "G");
  EXPECT_EQ(live.mode, ProviderRuntimeMode::Zelk);
  EXPECT_TRUE(live.normalization_required);

  const ActivationResult again = activate_connection_inner(f.ctx, "G");
  EXPECT_EQ(again.restart_hint, "请重启 Gemini CLI 使配置生效");
  EXPECT_NE(read_file(settings).find("gemini-api-key"), std::string::npos);
  EXPECT_FALSE(f.ctx.tools.make_adapter(Provider::Gemini)
                   ->inspect_live_config(adapter_connections(list_connections(*f.db)), "G")
                   .normalization_required);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST_F(ActivationTest, SwitchesOfOneToolWaitForItsLock) {
  // Holding the tool's lock on this thread keeps the asynchronous switch from reaching any local
  // step.
  std::unique_lock held(f_.locks.of(Provider::Codex));
  auto pending = std::async(std::launch::async, [&] { return activate("A"); });
  // The service is asked before the lock: wait for that call however slow the machine is, then
  // the switch must still be waiting, with nothing local touched.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // calls is atomic, so this thread can poll it safely while the switch runs on another.
  while (f_.remote.calls == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(f_.remote.calls, 0);
  // The switch is taken to be waiting on the lock when it has not finished after 100 ms.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(f_.ops.renames.empty());
  EXPECT_EQ(read_file(f_.codex_config()), kOfficialCodex);
  // Another tool is not held up.
  f_.add_connection("G", Provider::Gemini, 31, "gemini-2.5-pro");
  // A Provider::Gemini switch takes its own lock and completes while the codex switch waits.
  EXPECT_EQ(activate("G").connection_id, "G");
  held.unlock();
  // Releasing the lock lets the waiting switch finish and return A.
  EXPECT_EQ(pending.get().connection_id, "A");
}

}  // namespace
}  // namespace orvane
