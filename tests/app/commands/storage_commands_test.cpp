/*
 * Exercises the Codex storage commands against a temporary directory whose .codex folder is set as
 * the custom Codex home. A FakeCodex program is the only CLI candidate and records how it was
 * invoked. The fixture sends each command through the shared runner: call returns the JSON answer
 * and error returns the failure text. One test checks that arguments are decoded in a fixed order.
 * The other scans, deletes a session and cleans a cache in turn, so each step sees what the
 * previous one left.
 */
#include "app/commands/storage_commands.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "codex_storage/storage_inventory.h"
#include "configuration/config_directories.h"
#include "support/command_runner.h"
#include "support/fake_codex.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

const std::string kId = "aaaaaaaa-0000-4000-8000-000000000001";

class StorageCommandsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order (dir, fake, state), so dir already exists when fake
  // receives its path.
  StorageCommandsTest() : fake(dir.path()) {
    state.config_dirs = std::make_shared<ConfigDirectories>(dir.path(), dir.path() / "backups");
    state.config_dirs->set_custom_config_dir(Provider::Codex, home().string());
    // Every command builds its context here: Codex is reported as not running, and the fake
    // program is the only CLI to call.
    state.codex_storage_context = [this](const AppState&) {
      CodexStorageContext context;
      context.codex_running = [] { return false; };
      context.cli_candidates = {fake.program()};
      return context;
    };
  }
  fs::path home() const { return dir.path() / ".codex"; }
  Json call(const char* name, Json args) { return testing::run_command(state, name, std::move(args)); }
  std::string error(const char* name, Json args) {
    return testing::command_failure(state, name, std::move(args));
  }

  testing::TempDir dir;
  testing::FakeCodex fake;
  AppState state;
};

TEST_F(StorageCommandsTest, ArgumentsAreDecodedInTableOrder) {
  // action and acknowledgePermanentDelete are present but sessionIds is missing, so the rejection
  // names sessionIds.
  EXPECT_EQ(error("manage_codex_sessions", {{"action", "archive"}, {"acknowledgePermanentDelete", false}}),
            "invalid args `sessionIds` for command `manage_codex_sessions`: command manage_codex_sessions missing "
            "required key sessionIds");
  const std::string wrong_action =
      error("manage_codex_sessions", {{"sessionIds", {kId}}, {"action", "Archive"}, {"acknowledgePermanentDelete", false}});
  EXPECT_TRUE(wrong_action.starts_with("invalid args `action` for command `manage_codex_sessions`: unknown variant"))
      << wrong_action;
  EXPECT_TRUE(error("clean_codex_cache", {{"targetIds", {"app-cache"}}})
                  .starts_with("invalid args `acknowledgePermanentCleanup` for command `clean_codex_cache`"));
}

TEST_F(StorageCommandsTest, TheCommandsWorkOnTheConfiguredCodexHome) {
  write_file(home() / "sessions" / ("rollout-" + kId + ".jsonl"), "{}\n");
  write_file(home() / "cache/x", "12345");
  const Json inventory = call("scan_codex_storage", Json::object());
  EXPECT_EQ(inventory["cliVersion"], "codex-cli 9.9.9");
  ASSERT_EQ(inventory["sessions"].size(), 1u);
  EXPECT_EQ(inventory["sessions"][0]["id"], kId);

  const Json managed = call("manage_codex_sessions", {{"sessionIds", {kId}},
                                                      {"action", {{"delete", nullptr}}},
                                                      {"acknowledgePermanentDelete", true}});
  EXPECT_EQ(managed["action"], "delete");
  EXPECT_EQ(managed["succeededSessionIds"], Json::array({kId}));
  // The fake logs each call as the home path, a pipe, then the arguments, so this shows a forced
  // delete ran in the configured home.
  EXPECT_EQ(fake.calls().back(), home().string() + "|delete --force " + kId);

  const Json cleaned = call("clean_codex_cache", {{"targetIds", {"app-cache"}}, {"acknowledgePermanentCleanup", true}});
  // The cache held one five-byte file, so 5 bytes are reclaimed and the cache folder itself is
  // removed.
  EXPECT_EQ(cleaned["reclaimedBytes"], 5);
  EXPECT_FALSE(fs::exists(home() / "cache"));
}

}  // namespace
}  // namespace orvane
