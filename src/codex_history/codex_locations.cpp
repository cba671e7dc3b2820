/*
 * Works out where Codex data lives: the Codex home as given, a SQLite home from sqlite_home in
 * config.toml or else from CODEX_SQLITE_HOME, and a backup directory under the application data
 * directory, created with mode 0700. Environment reads go through an EnvLookup, so callers pass
 * process_environment or their own. Display text for paths passes through utf8_lossy.
 */
#include "codex_history/codex_locations.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/toml_parse.h"

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/file_read.h"
#include "base/path_rules.h"
#include "base/text.h"

namespace orvane {

namespace fs = std::filesystem;

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

namespace {

// "~", "~/x" and "~\x" expand against the home directory; anything else is taken as is. The result must
// be an absolute path other than "/".
fs::path expand_sqlite_home(std::string_view text, const std::optional<fs::path>& home) {
  fs::path result;
  const bool tilde_alone = text == "~";
  // Any other text starting with a tilde, such as "~x", is taken as is and must pass the absolute
  // check like any other path.
  const bool tilde_prefix = text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\');
  if (tilde_alone || tilde_prefix) {
    if (!home) throw message_error("无法展开 SQLite 主目录");
    result = *home;
    const std::string_view rest = tilde_alone ? std::string_view() : text.substr(2);
    if (!rest.empty()) result /= fs::path(std::string(rest));
  } else {
    result = fs::path(std::string(text));
  }
  if (!is_absolute_below_root(result)) throw message_error("CODEX_SQLITE_HOME / sqlite_home 必须是安全的绝对目录");
  return result;
}

}  // namespace

std::optional<fs::path> resolve_sqlite_home(const fs::path& codex_home, const EnvLookup& env,
                                            const std::optional<fs::path>& home) {
  const fs::path config = codex_home / "config.toml";
  std::error_code ec;
  // A config that is missing, not a regular file, or whose status cannot be read is skipped; ec
  // keeps the check from throwing.
  if (fs::is_regular_file(config, ec)) {
    // Checked once more on the open descriptor: a pipe or a huge file put there meanwhile is refused
    // at once rather than waited for or loaded.
    const std::string text = read_whole_file(config, kToolFileMaxBytes);
    // A config that is not UTF-8 stops the whole resolution with an error instead of falling back
    // to the environment.
    if (auto fault = utf8_fault(text)) throw AppError::io("内容不是有效的 UTF-8");
    try {
      const toml::table doc = parse_toml(text);
      // A missing, non-string or empty sqlite_home falls through to the environment; this value is
      // not trimmed, unlike the variable below.
      if (const auto* value = doc.get_as<std::string>("sqlite_home"); value != nullptr && !value->get().empty()) {
        return expand_sqlite_home(value->get(), home);
      }
    } catch (const toml::parse_error&) {
      // A configuration Codex itself cannot read does not name a SQLite home; the environment decides.
    }
  }
  // A variable that is not valid UTF-8 is ignored as if it were unset.
  if (const auto value = env("CODEX_SQLITE_HOME"); value && !utf8_fault(*value)) {
    const std::string_view trimmed = trim_white_space(*value);
    if (!trimmed.empty()) return expand_sqlite_home(trimmed, home);
  }
  return std::nullopt;
}

CodexLocations resolve_codex_locations(const fs::path& codex_home, const fs::path& app_data_dir, const EnvLookup& env,
                                       const std::optional<fs::path>& home) {
  CodexLocations locations;
  locations.codex_home = codex_home;
  // Resolved before the backup directory is touched, so a bad SQLite home throws before anything
  // is created.
  locations.sqlite_home = resolve_sqlite_home(codex_home, env, home);
  locations.history_backup_dir = app_data_dir / "history-backups";
  std::error_code ec;
  fs::create_directories(locations.history_backup_dir, ec);
  if (ec) throw FileError(ec.value(), locations.history_backup_dir);
  // chmod runs even when the directory already existed, so its mode is reset on each call.
  if (::chmod(locations.history_backup_dir.c_str(), 0700) != 0) throw FileError(errno, locations.history_backup_dir);
  return locations;
}

fs::path codex_data_dir_checked(const fs::path& codex_home) {
  if (!is_absolute_below_root(codex_home)) throw message_error("Codex 数据目录必须是非根目录的绝对路径");
  return codex_home;
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::string display_relative_to_parent(const fs::path& path, const fs::path& base) {
  const fs::path parent = base.parent_path();
  // A base such as "/" or a bare name has no usable parent, so the whole path is shown.
  if (!base.has_relative_path() || parent.empty()) return path_text(path);
  const std::optional<fs::path> below = path_below(path, parent);
  // An empty remainder, as when the path is the parent itself, also falls back to the whole path.
  return below && !below->empty() ? path_text(*below) : path_text(path);
}

}  // namespace orvane
