#include "app/app_setup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/home_directory.h"
#include "base/program_runner.h"
#include "base/sqlite_private_copy.h"
#include "base/started_programs.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"
#include "local_state/pending_change.h"
#include "support/memory_keychain.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::mode_of;

TEST(AppSetupTest, BackgroundFlagMustMatchWhole) {
  struct Case {
    std::vector<std::string> args;
    bool show;
  };
  const Case cases[] = {
      {{"orvane"}, true},
      {{"orvane", "--background"}, false},
      {{"orvane", "--other", "--background"}, false},
      {{"orvane", "--background=1"}, true},
      {{"orvane", "x--background"}, true},
      {{"orvane", "--backgroun"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(should_show_main_window(c.args), c.show);
}

TEST(AppSetupTest, FreshDirectoryGetsLogsAndOwnerOnlyBackups) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  setup_app({data, nullptr, nullptr});
  EXPECT_TRUE(std::filesystem::is_directory(data / "logs"));
  EXPECT_EQ(mode_of(data / "backups"), 0700u);
}

TEST(AppSetupTest, ExistingBackupsDirectoryIsTightened) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  std::filesystem::create_directories(data / "backups");
  ::chmod((data / "backups").c_str(), 0755);
  setup_app({data, nullptr, nullptr});
  EXPECT_EQ(mode_of(data / "backups"), 0700u);
}

TEST(AppSetupTest, LocalStateIsRestoredAndABrokenCustomDirectoryDoesNotStopTheStart) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  testing::write_file(dir / "was-a-directory", "");
  std::filesystem::create_directories(data);
  {
    auto db = Database::open(data / "zelk-desktop.sqlite3");
    db->upsert_app_setting("config_dir:codex", (dir / "was-a-directory").string());
    db->upsert_app_setting("config_dir:gemini", "/pinned/gemini");
  }
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  keychain->set_password(kSessionAccount,
                         R"({"server_url":"https://r.example","access_token":"t","user":{"id":1,"username":"u","email":"e"}})");
  const auto state = setup_app({data, keychain, nullptr});
  ASSERT_TRUE(state->db && state->config_dirs && state->session);
  EXPECT_EQ(state->config_dirs->custom(Provider::Codex), std::nullopt);
  EXPECT_EQ(resolve_config_dir(*state->config_dirs, Provider::Gemini).path, "/pinned/gemini");
  EXPECT_EQ(state->config_dirs->backups_dir(), data / "backups");
  EXPECT_EQ(require_session_server_url(*state->session), "https://r.example");
  EXPECT_TRUE(state->session->session_persisted());

  // Unreadable keychain: signed out, no error.
  keychain->fail_reads = "locked";
  EXPECT_EQ(setup_app({data, keychain, nullptr})->session->session(), std::nullopt);
}

// What a process that died mid-write left in the folders we write to is gone once start-up is done:
// the tools' folders, the dotfiles folder a linked settings file lives in, and our own folders. Names
// that are not ours, and a temporary file newer than the cutoff (a write still running), stay.
TEST(AppSetupTest, StartUpRemovesOurLeftoverTemporariesOnly) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  const std::string leftover = ".orvane-tmp-4242-0123456789abcdef";
  const std::string foreign = ".orvane-tmp-4242-0123456789abcdef~";
  const std::filesystem::path folders[] = {dir / "codex", dir / "claude", dir / "gemini", dir / "dotfiles",
                                           data / "backups", data / "history-backups", data / "diagnostics"};
  for (const auto& folder : folders) {
    testing::write_file(folder / leftover, "key");
    testing::write_file(folder / foreign, "not ours");
  }
  testing::write_file(dir / "dotfiles" / "claude.json", "{}");
  std::filesystem::create_symlink(dir / "dotfiles" / "claude.json", dir / "claude" / "settings.json");
  {
    auto db = Database::open(data / "zelk-desktop.sqlite3");
    for (const char* tool : {"codex", "claude", "gemini"}) {
      db->upsert_app_setting(std::string("config_dir:") + tool, (dir / tool).string());
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  testing::write_file(dir / "marker", "");
  struct stat marker {};
  ASSERT_EQ(::stat((dir / "marker").c_str(), &marker), 0);
  const std::chrono::system_clock::time_point cutoff(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(marker.st_ctim.tv_sec) + std::chrono::nanoseconds(marker.st_ctim.tv_nsec)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string running = ".orvane-tmp-4243-0123456789abcdef";
  testing::write_file(dir / "gemini" / running, "half");

  SetupInputs inputs{data, nullptr, nullptr};
  inputs.temporaries_older_than = cutoff;
  setup_app(inputs);
  for (const auto& folder : folders) {
    EXPECT_FALSE(std::filesystem::exists(folder / leftover)) << folder;
    EXPECT_TRUE(std::filesystem::exists(folder / foreign)) << folder;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "gemini" / running));
}

// What an earlier process left half-done is settled before the state is handed out: the record of a
// change in progress (here one whose backup is gone, so nothing can be undone) is dropped with one line
// in the crash log, and a backup file that never got its row is removed; a backup with a row stays.
TEST(AppSetupTest, LeftoversOfAnInterruptedChangeAreSettledAtStart) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  const auto backups = data / "backups";
  std::filesystem::create_directories(backups);
  const std::string kept = "0b6c3a6e-2f54-4f7e-9a5e-0d2a1c3b4d5e";
  const std::string orphan = "7d1f2e3c-4b5a-4c6d-8e7f-9a0b1c2d3e4f";
  testing::write_file(backups / (kept + ".zelkbackup"), "sealed");
  testing::write_file(backups / (orphan + ".zelkbackup"), "sealed");
  testing::write_file(backups / "notes.zelkbackup", "not one of ours by name");
  {
    auto db = Database::open(data / "zelk-desktop.sqlite3");
    DatabaseLock lock = db->lock_database();
    lock.prepare("INSERT INTO backups VALUES (?1, 'codex', NULL, 'c', 't', 1, ?2)")
        .bind(1, kept)
        .bind(2, (backups / (kept + ".zelkbackup")).string())
        .run();
    store_pending_change(lock, PendingChange{PendingChangeKind::Switch, Provider::Codex, "gone", "A", {}});
  }
  const auto state = setup_app({data, std::make_shared<testing::MemoryKeychain>(), nullptr});
  EXPECT_TRUE(pending_changes(*state->db).empty());
  EXPECT_TRUE(std::filesystem::exists(backups / (kept + ".zelkbackup")));
  EXPECT_FALSE(std::filesystem::exists(backups / (orphan + ".zelkbackup")));
  EXPECT_TRUE(std::filesystem::exists(backups / "notes.zelkbackup"));
  const std::string log = testing::read_file(data / "logs" / "crash.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("Codex 上次未完成的配置切换记录缺少切换前备份"), std::string::npos) << log;
}

// Every table of the database, as SQLite quotes each value: equal only for the same bytes.
std::string every_stored_value(Database& db) {
  DatabaseLock lock = db.lock_database();
  std::string out;
  for (const char* select :
       {"SELECT quote(key) || '=' || quote(value) FROM app_settings ORDER BY rowid",
        "SELECT quote(id) || quote(name) || quote(provider) || quote(state) FROM connections ORDER BY rowid",
        "SELECT quote(id) || quote(provider) || quote(connection_name) || quote(path) FROM backups ORDER BY rowid"}) {
    Statement rows = lock.prepare(select);
    while (rows.step()) out += rows.converted_text(0) + "\n";
  }
  return out;
}

// A database holding values this version cannot read (here blobs, as a newer version or a damaged file
// may leave them) in every setting start-up and the first pages read, in a connection row and in a
// backup row: the start goes on, changes none of them, and the crash log names each.
TEST(AppSetupTest, ValuesThisVersionCannotReadStopNoStartAndAreNamed) {
  testing::TempDir dir;
  const auto data = dir / "com.zelk.desktop";
  const std::string backup_id = "0b6c3a6e-2f54-4f7e-9a5e-0d2a1c3b4d5e";
  const auto backup_file = data / "backups" / (backup_id + ".zelkbackup");
  testing::write_file(backup_file, "sealed");
  std::string before;
  {
    auto db = Database::open(data / "zelk-desktop.sqlite3");
    {
      DatabaseLock lock = db->lock_database();
      lock.execute_batch(R"sql(
      INSERT INTO app_settings VALUES ('active:claude', x'01'), ('activated_at:claude', x'02'),
        ('config_dir:codex', x'2f746d70'), ('desktop_endpoint:checked_at', x'03'), ('desktop_endpoint:url', x'04'),
        ('official_baseline:codex', x'05'), ('pending_change:codex', x'06'), ('tray_quota:source', x'07'),
        (x'08', 'a key of no text');
      INSERT INTO connections (id, name, provider, kind, group_name, api_endpoint, state, created_at,
        remote_key_ownership) VALUES ('c1', x'09', 'codex', 'zelk', 'g', 'https://e', 'ready', 't', 'desktop');
    )sql");
      lock.prepare("INSERT INTO backups VALUES (?1, 'codex', NULL, 'c', 't', 1, x'0a')").bind(1, backup_id).run();
    }
    before = every_stored_value(*db);
  }

  const auto state = setup_app({data, std::make_shared<testing::MemoryKeychain>(), nullptr});
  EXPECT_EQ(every_stored_value(*state->db), before);
  EXPECT_EQ(state->config_dirs->custom(Provider::Codex), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(backup_file));

  const std::string log = testing::read_file(data / "logs" / "crash.log");
  const auto setting = [](std::string_view key) {
    return fmt::format("设置“{}”的值是本版本无法读取的 Blob，已原样保留，本版本按未设置处理", key);
  };
  for (const std::string& line :
       {setting("active:claude"), setting("activated_at:claude"), setting("config_dir:codex"),
        setting("desktop_endpoint:checked_at"), setting("desktop_endpoint:url"), setting("official_baseline:codex"),
        setting("tray_quota:source"), std::string("设置表中有一项的键是本版本无法读取的 Blob，已原样保留"),
        std::string("连接记录“c1”本版本无法读取（第 1 列 name 的值是 Blob），已原样保留，不在连接列表中显示"),
        fmt::format("备份记录“{}”本版本无法读取（第 6 列 path 的值是 Blob），已原样保留，不在备份列表中显示，也不会被自动清理",
                    backup_id),
        std::string("Codex 有一条本版本无法识别的未完成配置更改记录（存储的值是 Blob），已原样保留，未做任何处理")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 11) << log;
}

// A run killed outright (or crashed) while a program it started hangs with a child, and while it
// holds a private copy of CC Switch's database: the next start ends what is left of that program and
// removes the copy (with the keys it holds) before anything else runs. Notes in the crash log say
// what was ended.
TEST(AppSetupTest, AStartClearsWhatARunKilledOrCrashedLeftBehind) {
  for (const int signal_number : {SIGKILL, SIGSEGV}) {
    SCOPED_TRACE(signal_number);
    testing::TempDir dir;
    const auto data = dir / "com.zelk.desktop";
    const auto runtime = dir / "run";
    std::filesystem::create_directories(runtime);
    const char* saved_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore_runtime = saved_runtime != nullptr ? saved_runtime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    testing::write_file(dir / "cc-switch.db", "a database with a key in it");
    const pid_t app = ::fork();
    if (app == 0) {
      mark_started_programs_environment();
      setup_app({data, nullptr, nullptr});
      const SqlitePrivateCopy copy = SqlitePrivateCopy::make(dir / "cc-switch.db", SqlitePrivateCopy::default_parent());
      run_program({testing::hanging_program_with_child(dir.path()), {}, std::chrono::seconds(60), 1000});
      ::_exit(3);
    }
    const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
    ASSERT_TRUE(testing::wait_until([&] { return testing::names_in(runtime).size() == 1; }));
    ::kill(app, signal_number);
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;

    setup_app({data, nullptr, nullptr});
    // A bound for a kill to show on a busy machine; both cases must fit the test's time limit.
    EXPECT_TRUE(testing::program_family_ended(family, std::chrono::seconds(30)));
    EXPECT_EQ(testing::names_in(runtime), std::vector<std::string>{});
    if (signal_number == SIGKILL) {
      const auto log = data / "logs" / "crash.log";
      const std::string text = std::filesystem::exists(log) ? testing::read_file(log) : "";
      EXPECT_NE(text.find("pid " + std::to_string(family.child) + " (sleep)"), std::string::npos) << text;
    }
    testing::kill_program_family(family);
    if (saved_runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", restore_runtime.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(AppSetupTest, DataDirectoryFollowsXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved ? saved : "";
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(application_data_dir(), "/srv/data/com.zelk.desktop");
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  EXPECT_EQ(application_data_dir(), home_directory() / ".local/share/com.zelk.desktop");
  if (saved) setenv("XDG_DATA_HOME", restore.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace orvane
