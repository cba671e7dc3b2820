#pragma once
// Where the Codex tool keeps its data, as the history and storage maintenance commands see it: the
// Codex home, the optional SQLite home named by its configuration or environment, and the directory
// that holds this application's own history backups.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct CodexLocations {
  std::filesystem::path codex_home;
  std::filesystem::path history_backup_dir;
  std::optional<std::filesystem::path> sqlite_home;
};

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// The SQLite home: `sqlite_home` of the Codex config.toml, else CODEX_SQLITE_HOME, else none.
std::optional<std::filesystem::path> resolve_sqlite_home(const std::filesystem::path& codex_home, const EnvLookup& env,
                                                         const std::optional<std::filesystem::path>& home);

// Resolves the three locations and creates `history-backups` in the application data directory with
// mode 0700 (on every call).
CodexLocations resolve_codex_locations(const std::filesystem::path& codex_home,
                                       const std::filesystem::path& app_data_dir, const EnvLookup& env,
                                       const std::optional<std::filesystem::path>& home);

// The storage commands' rule: a non-empty absolute path other than "/".
std::filesystem::path codex_data_dir_checked(const std::filesystem::path& codex_home);

// The path relative to the parent of `base` ("/.../.codex/sessions/x" shows as ".codex/sessions/x"),
// else the whole path; bytes that are not UTF-8 are replaced.
std::string display_relative_to_parent(const std::filesystem::path& path, const std::filesystem::path& base);
// The path as text with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvane
