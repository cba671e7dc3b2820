/*
 * Runs the Codex history commands through run_command against a fixture Codex home. The
 * constructor points Codex's custom config directory at the fixture's home and the app data at the
 * fixture's folder, so the commands read and write only inside it. call returns a command's JSON
 * answer and error returns the failure text the page would see.
 */
#include "app/commands/history_commands.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "configuration/config_directories.h"
#include "support/codex_home_fixture.h"
#include "support/command_runner.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

using namespace orvane::testing;

class HistoryCommandsTest : public ::testing::Test {
 protected:
  HistoryCommandsTest() {
    state.config_dirs = std::make_shared<ConfigDirectories>(f.root(), f.root() / "backups");
    state.config_dirs->set_custom_config_dir(Provider::Codex, f.home().string());
    state.app_data_dir = f.app_data();
    state.keychain = std::make_shared<MemoryKeychain>();
  }
  Json call(const char* name, Json args) { return run_command(state, name, std::move(args)); }
  std::string error(const char* name, Json args) { return command_failure(state, name, std::move(args)); }

  CodexHomeFixture f;
  AppState state;
};

TEST_F(HistoryCommandsTest, PreviewAnswersTheSummaryInItsKeyOrder) {
  populate_standard_history(f);
  const Json preview = call("preview_codex_history_migration", {{"targetProvider", "custom"}});
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so Json keeps keys in the order the command wrote
  // them.
  for (auto it = preview.begin(); it != preview.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"snapshotToken", "targetProvider", "sessionFilesScanned",
                                            "sessionFilesToChange", "sessionMetaRecordsToChange",
                                            "sqliteDatabasesScanned", "sqliteRowsToChange", "globalStateWillChange",
                                            "encryptedContentFiles", "sourceProviders", "skippedLockedFiles",
                                            "warnings"}));
  EXPECT_EQ(preview["sessionFilesToChange"], 2);
  // The preview also prepares the backup directory.
  EXPECT_TRUE(std::filesystem::is_directory(f.app_data() / "history-backups"));
  // Previewing creates the backup folder but no backup, so the list is still empty.
  EXPECT_EQ(call("list_codex_history_backups", Json::object()), Json::array());
}

// The target must be exactly "custom". "openai" and the differently cased "Custom" both get the
// same refusal, before the snapshot token or the risk acknowledgement matter. "latest" is not
// accepted as a backup id.
TEST_F(HistoryCommandsTest, RefusalsBeforeAnythingIsTouched) {
  EXPECT_EQ(error("preview_codex_history_migration", {{"targetProvider", "openai"}}), "会话迁移目标只允许 custom");
  EXPECT_EQ(error("migrate_codex_history",
                  {{"targetProvider", "Custom"}, {"snapshotToken", "x"}, {"acknowledgeMigrationRisks", false}}),
            "会话迁移目标只允许 custom");
  EXPECT_EQ(error("restore_codex_history", {{"backupId", "latest"}}), "会话备份 ID 无效");
}

}  // namespace
}  // namespace orvane
