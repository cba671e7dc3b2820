#include "app/app_setup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/home_directory.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"
#include "local_state/pending_change.h"
#include "support/memory_keychain.h"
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
