#include "app/commands/switching_commands.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_call.h"
#include "configuration/config_directories.h"
#include "local_state/backup_rows.h"
#include "local_state/database.h"
#include "support/command_runner.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

class SwitchingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "backups");
    state_.db = Database::open(dir_ / "zelk-desktop.sqlite3");
    state_.keychain = std::make_shared<testing::MemoryKeychain>();
    state_.config_dirs = std::make_shared<ConfigDirectories>(dir_ / "home", dir_ / "backups");
    state_.config_dirs->set_custom_config_dir(Provider::Codex, (dir_ / "codex-home").string());
  }

  Json run(const std::string& command, Json args) {
    return testing::run_command(state_, command, std::move(args));
  }

  std::filesystem::path codex_config() const { return dir_ / "codex-home" / "config.toml"; }

  testing::TempDir dir_;
  AppState state_;
};

TEST_F(SwitchingCommandsTest, BackupAndRestoreWaitForTheSwitchLock) {
  write_file(codex_config(), "model = \"o3\"\n");
  std::unique_lock switching(state_.switch_lock(Provider::Codex));
  auto backup = std::async(std::launch::async, [&] { return run("create_config_backup", {{"provider", "codex"}}); });
  EXPECT_EQ(backup.wait_for(100ms), std::future_status::timeout);
  switching.unlock();
  const Json entry = backup.get();
  EXPECT_EQ(entry["provider"], "codex");
  EXPECT_EQ(entry["connectionId"], "unconfigured:codex");
  EXPECT_EQ(entry["connectionName"], "未配置");
  EXPECT_EQ(entry["fileCount"], 1);
  EXPECT_FALSE(entry.contains("path"));

  write_file(codex_config(), "model = \"changed\"\n");
  // A restore rewrites the same files as a switch and keeps the same one-per-tool record of a change in
  // progress, so it waits for a switch of its tool like a backup does.
  switching.lock();
  auto restored = std::async(std::launch::async, [&] { return run("restore_backup", {{"backupId", entry["id"]}}); });
  EXPECT_EQ(restored.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(read_file(codex_config()), "model = \"changed\"\n");
  switching.unlock();
  ASSERT_EQ(restored.wait_for(10s), std::future_status::ready);
  const Json result = restored.get();
  EXPECT_EQ(result["restoredFiles"], Json::array({codex_config().string()}));  // outside the home directory
  EXPECT_EQ(result["restartHint"], "请重启 Codex 使配置生效");
  EXPECT_EQ(read_file(codex_config()), "model = \"o3\"\n");
  EXPECT_EQ(state_.db->get_app_setting("active:codex"), "unconfigured:codex");
  // What the page shows of the restore without a new snapshot: the tool, the time, the copy of what
  // was replaced and the tool's state as the restore left it.
  EXPECT_EQ(result["provider"], "codex");
  EXPECT_EQ(result["activatedAt"], state_.db->get_app_setting("activated_at:codex").value_or("missing"));
  EXPECT_EQ(result["safetyBackup"]["id"], list_backups(*state_.db).front().id);
  EXPECT_EQ(result["safetyBackup"]["connectionName"], "切换前配置");  // no switch has set an active connection
  EXPECT_EQ(result["providerStatus"]["provider"], "codex");
  EXPECT_EQ(result["providerStatus"]["configPath"], codex_config().string());
}

}  // namespace
}  // namespace orvane
