/*
 * Tests how Codex storage locations are resolved: resolve_sqlite_home takes sqlite_home from
 * config.toml before the CODEX_SQLITE_HOME variable, expands a leading tilde against the home it
 * is given, and refuses unsafe directories. Further tests cover resolve_codex_locations making the
 * history backup directory owner-only, the data directory rule, and component-wise path
 * containment. Each case builds its own temporary directory and an injected environment lookup, so
 * nothing depends on the real process environment.
 */
#include "codex_history/codex_locations.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/path_rules.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

using testing::error_text;

struct SqliteHomeCase {
  const char* name;
  const char* config;  // nullptr: no config.toml
  const char* env;     // nullptr: variable not set
  const char* expected;  // "" for none, "!..." for an error text
};

// By the table, a config value that is empty, not a string or unparsable falls through to the
// environment, whose value is trimmed, so spaces alone resolve to none.
TEST(CodexLocationsTest, SqliteHomeResolutionFollowsConfigThenEnvironment) {
  const SqliteHomeCase cases[] = {
      {"config wins", "sqlite_home = \"/from/config\"\n", "/from/env", "/from/config"},
      {"empty key falls through", "sqlite_home = \"\"\n", "/from/env", "/from/env"},
      {"number ignored", "sqlite_home = 5\n", "/from/env", "/from/env"},
      {"syntax error ignored", "sqlite_home = [\n", "/from/env", "/from/env"},
      {"spaces only", nullptr, "   ", ""},
      {"env trimmed", nullptr, "  /x/y  ", "/x/y"},
      {"nothing", "model = \"m\"\n", nullptr, ""},
      {"tilde alone", "sqlite_home = \"~\"\n", nullptr, "/home/u"},
      {"tilde slash", nullptr, "~/", "/home/u"},
      {"tilde name", nullptr, "~/db", "/home/u/db"},
      {"relative refused", "sqlite_home = \"db\"\n", nullptr, "!CODEX_SQLITE_HOME / sqlite_home 必须是安全的绝对目录"},
      {"root refused", nullptr, "/", "!CODEX_SQLITE_HOME / sqlite_home 必须是安全的绝对目录"},
      {"tilde user not expanded", nullptr, "~bob/x", "!CODEX_SQLITE_HOME / sqlite_home 必须是安全的绝对目录"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case keeps one case's config.toml from being read by the next.
    TempDir dir;
    if (c.config) write_file(dir / "config.toml", c.config);
    // Only CODEX_SQLITE_HOME has an answer; every other name reads as unset.
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "CODEX_SQLITE_HOME" && c.env) return std::string(c.env);
      return std::nullopt;
    };
    std::string got;
    try {
      const auto home = resolve_sqlite_home(dir.path(), env, fs::path("/home/u"));
      got = home ? home->string() : "";
    } catch (const AppError& e) {
      got = "!" + e.display();
    }
    EXPECT_EQ(got, c.expected);
  }
}

// With no home directory, "~/x" cannot be expanded and fails rather than being kept literally.
TEST(CodexLocationsTest, TildeWithoutHomeDirectoryFails) {
  TempDir dir;
  const EnvLookup env = [](const char*) -> std::optional<std::string> { return std::string("~/x"); };
  EXPECT_EQ(error_text([&] { resolve_sqlite_home(dir.path(), env, std::nullopt); }), "无法展开 SQLite 主目录");
}

TEST(CodexLocationsTest, HistoryBackupDirectoryIsCreatedOwnerOnly) {
  TempDir dir;
  // Created beforehand with mode 0755, so the test shows an existing directory being narrowed to
  // owner-only, not only a new one.
  fs::create_directories(dir / "data/history-backups");
  ::chmod((dir / "data/history-backups").c_str(), 0755);
  const auto locations = resolve_codex_locations(dir / ".codex", dir / "data", [](const char*) { return std::nullopt; },
                                                 dir.path());
  EXPECT_EQ(locations.history_backup_dir, dir / "data/history-backups");
  EXPECT_EQ(fs::status(locations.history_backup_dir).permissions() & fs::perms::all, fs::perms::owner_all);
  // No config.toml and an empty environment leave sqlite_home unset.
  EXPECT_FALSE(locations.sqlite_home.has_value());
}

// Empty, relative and root paths all give one message; an absolute non-root path comes back
// unchanged.
TEST(CodexLocationsTest, StorageDataDirectoryRule) {
  EXPECT_EQ(error_text([] { codex_data_dir_checked("/"); }), "Codex 数据目录必须是非根目录的绝对路径");
  EXPECT_EQ(error_text([] { codex_data_dir_checked("rel/.codex"); }), "Codex 数据目录必须是非根目录的绝对路径");
  EXPECT_EQ(error_text([] { codex_data_dir_checked(""); }), "Codex 数据目录必须是非根目录的绝对路径");
  EXPECT_EQ(codex_data_dir_checked("/h/.codex"), fs::path("/h/.codex"));
}

// "sessions-old" only shares a prefix, and any ".." component is refused outright; a path outside
// the base is displayed in full.
TEST(CodexLocationsTest, ContainmentIsComponentWiseAndRefusesParentReferences) {
  EXPECT_TRUE(path_is_inside("/h/.codex/sessions/a/rollout-x.jsonl", "/h/.codex/sessions"));
  EXPECT_TRUE(path_is_inside("/h/.codex/sessions/./rollout-x.jsonl", "/h/.codex/sessions/"));
  EXPECT_FALSE(path_is_inside("/h/.codex/sessions-old/rollout-x.jsonl", "/h/.codex/sessions"));
  EXPECT_FALSE(path_is_inside("/h/.codex/sessions/../../etc/rollout-x.jsonl", "/h/.codex/sessions"));
  EXPECT_FALSE(path_is_inside("/h/.codex/sessions/..", "/h/.codex/sessions"));
  EXPECT_EQ(display_relative_to_parent("/h/.codex/sessions/x", "/h/.codex"), ".codex/sessions/x");
  EXPECT_EQ(display_relative_to_parent("/other/x", "/h/.codex"), "/other/x");
}

}  // namespace
}  // namespace orvane
