/*
 * Checks how a custom configuration directory is validated, and how each tool's directory is
 * chosen from a stored custom path, the tool's environment variables or a default under the home
 * directory. ScopedEnv clears the four variables the resolver reads before each case and puts them
 * back afterwards, so results do not depend on the runner's shell. Each test builds a
 * ConfigDirectories, sets or loads custom paths, then calls resolve_config_dir and compares its
 * path and source as strings. The last test reads the same state through the
 * get_config_directories command.
 */
#include "configuration/config_directories.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "base/app_error.h"
#include "local_state/database.h"
#include "support/command_runner.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// Sets (or, with nullptr, unsets) the tools' variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // Every one of the four variables is saved and unset before any given value is applied, so a
  // variable not named in the list is absent during the test, whatever the shell had.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name : {"CODEX_HOME", "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "GEMINI_CONFIG_DIR"}) {
      const char* old = std::getenv(name);
      // Absence is kept as nullopt, apart from an empty value, so the destructor can tell "was
      // unset" from "was set to empty".
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) {
      if (value != nullptr) ::setenv(name, value, 1);
    }
  }
  // Puts back each saved value, and unsets any variable that was absent when the constructor ran.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Turns either outcome into one comparable string: the AppError's display text, or "valid" when
// validation returns normally. Any other exception type propagates and fails the test.
std::string validation_error(const std::string& dir) {
  try {
    validate_custom_config_dir(dir);
  } catch (const AppError& e) {
    return e.display();
  }
  return "valid";
}

TEST(ConfigDirectories, Validation) {
  testing::TempDir tmp;
  testing::write_file(tmp / "a-file", "x");
  const std::string file = (tmp / "a-file").string();
  struct Case {
    std::string dir;
    std::string expected;
  };
  // A leading space or "~" counts as not absolute, so nothing is trimmed or expanded. "//" counts
  // as the root. Only a whole ".." component is refused: "..hidden" and "." pass. A path that does
  // not exist yet passes, an existing file fails and an existing directory passes.
  const Case cases[] = {
      {"", "自定义配置目录必须使用绝对路径"},
      {"relative/dir", "自定义配置目录必须使用绝对路径"},
      {"~/.codex", "自定义配置目录必须使用绝对路径"},
      {" /leading-space", "自定义配置目录必须使用绝对路径"},
      {"/", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {"//", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {"/srv/../etc", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {"/srv/..", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {file, "自定义配置目录路径指向了文件"},
      {"/does/not/exist/yet", "valid"},
      {"/srv/./codex", "valid"},
      {"/srv/..hidden", "valid"},
      {tmp.path().string(), "valid"},
  };
  for (const Case& c : cases) EXPECT_EQ(validation_error(c.dir), c.expected) << c.dir;
}

TEST(ConfigDirectories, ResolutionOrder) {
  testing::TempDir tmp;
  testing::write_file(tmp / "file", "x");
  const std::string file = (tmp / "file").string();
  const std::string valid = (tmp / "gemini-dir").string();
  const std::filesystem::path home = tmp / "home";
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> env;
    Provider provider;
    std::optional<std::string> custom;
    std::string path;
    std::string_view source;
  };
  // Custom beats environment, and environment beats default. An environment value that is
  // relative, empty or the root falls through to the default. For Provider::Gemini,
  // GEMINI_CLI_HOME wins when both variables are valid, but GEMINI_CONFIG_DIR is used when the
  // first names a file.
  const Case cases[] = {
      {{}, Provider::Codex, std::nullopt, (home / ".codex").string(), "default"},
      {{{"CODEX_HOME", "relative/codex"}}, Provider::Codex, std::nullopt, (home / ".codex").string(), "default"},
      {{{"CODEX_HOME", "/opt/codex"}}, Provider::Codex, std::nullopt, "/opt/codex", "environment"},
      {{{"CODEX_HOME", ""}}, Provider::Codex, std::nullopt, (home / ".codex").string(), "default"},
      {{{"GEMINI_CLI_HOME", file.c_str()}, {"GEMINI_CONFIG_DIR", valid.c_str()}}, Provider::Gemini, std::nullopt,
       valid, "environment"},
      {{{"GEMINI_CLI_HOME", "/a"}, {"GEMINI_CONFIG_DIR", "/b"}}, Provider::Gemini, std::nullopt, "/a",
       "environment"},
      {{{"GEMINI_CONFIG_DIR", "/"}}, Provider::Gemini, std::nullopt, (home / ".gemini").string(), "default"},
      {{{"CLAUDE_CONFIG_DIR", "/env/claude"}}, Provider::Claude, "/pinned/claude", "/pinned/claude", "custom"},
      {{{"CLAUDE_CONFIG_DIR", "relative"}}, Provider::Claude, "/pinned/claude", "/pinned/claude", "custom"},
      {{{"CLAUDE_CONFIG_DIR", "/env/claude"}}, Provider::Claude, std::nullopt, "/env/claude", "environment"},
  };
  for (const Case& c : cases) {
    // Scoped to one iteration, so each case's variables are undone before the next case sets its
    // own.
    ScopedEnv env(c.env);
    // A fresh object per case, so no custom directory carries over from an earlier case.
    ConfigDirectories dirs(home, tmp / "backups");
    dirs.set_custom_config_dir(c.provider, c.custom);
    const ConfigDirectory resolved = resolve_config_dir(dirs, c.provider);
    EXPECT_EQ(resolved.path.string(), c.path) << provider_text(c.provider);
    EXPECT_EQ(config_dir_source_text(resolved.source), c.source) << c.path;
  }
}

TEST(ConfigDirectories, StartUpKeepsOnlyStoredDirectoriesThatStillValidate) {
  ScopedEnv env({{"CLAUDE_CONFIG_DIR", "/env/claude"}});
  testing::TempDir tmp;
  testing::write_file(tmp / "became-a-file", "x");
  // Settings are stored under "config_dir:" plus the tool's text, one per tool. Loading them is
  // what this test exercises.
  auto db = Database::open(tmp / "db.sqlite3");
  db->upsert_app_setting("config_dir:codex", "/pinned/codex");
  db->upsert_app_setting("config_dir:claude", (tmp / "became-a-file").string());
  db->upsert_app_setting("config_dir:gemini", "not/absolute");

  ConfigDirectories dirs(tmp / "home", tmp / "backups");
  // "/pinned/codex" does not exist but is kept, because only the validation rules decide. The path
  // that is now a file and the relative one are dropped.
  dirs.load_custom_dirs(*db);
  EXPECT_EQ(dirs.custom(Provider::Codex), std::optional<std::string>("/pinned/codex"));
  EXPECT_EQ(dirs.custom(Provider::Claude), std::nullopt);
  EXPECT_EQ(dirs.custom(Provider::Gemini), std::nullopt);
  // The invalid one falls through to the next source; the setting itself stays for the user to fix.
  EXPECT_EQ(resolve_config_dir(dirs, Provider::Claude).source, ConfigDirSource::Environment);
  // ScopedEnv left the Gemini variables unset, so with no usable custom path the default is used.
  EXPECT_EQ(resolve_config_dir(dirs, Provider::Gemini).source, ConfigDirSource::Default);
  EXPECT_TRUE(db->get_app_setting("config_dir:claude").has_value());
}

TEST(ConfigDirectories, CommandListsTheThreeToolsWithDisplayablePaths) {
  // An empty list still clears all four variables, so Codex and Gemini show their defaults under
  // "/home/u".
  ScopedEnv env({});
  AppState state;
  state.config_dirs = std::make_shared<ConfigDirectories>("/home/u", "/data/backups");
  // A byte that is not valid UTF-8 in the path. The JSON below shows it replaced, so the command
  // still returns valid text.
  state.config_dirs->set_custom_config_dir(Provider::Claude, std::string("/mnt/caf\xE9/claude"));
  const Json result = testing::run_command(state, "get_config_directories", Json::object());
  EXPECT_EQ(result.dump(),
            "[{\"provider\":\"codex\",\"path\":\"/home/u/.codex\",\"source\":\"default\"},"
            "{\"provider\":\"claude\",\"path\":\"/mnt/caf\xEF\xBF\xBD/claude\",\"source\":\"custom\"},"
            "{\"provider\":\"gemini\",\"path\":\"/home/u/.gemini\",\"source\":\"default\"}]");
}

}  // namespace
}  // namespace orvane
