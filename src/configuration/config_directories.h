#pragma once
// Which directory each tool's configuration lives in: the user's custom directory (pinned per tool
// and kept in the settings), else the tool's environment variable when it names a valid directory,
// else the default dot-directory in the home directory.
#include <array>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "local_state/provider.h"

namespace orvane {

class Database;

// Which rule chose a tool's configuration directory.
enum class ConfigDirSource { Custom, Environment, Default };
// "custom", "environment", "default".
std::string_view config_dir_source_text(ConfigDirSource source);

struct ConfigDirectory {
  Provider provider = Provider::Codex;
  std::filesystem::path path;
  ConfigDirSource source = ConfigDirSource::Default;
};

// The shared record: the home directory and the configuration backup directory (fixed after setup),
// and one custom directory per tool behind a read-write lock. The lock is held only to copy or
// replace one entry, so no holder can leave the entries half-changed.
class ConfigDirectories {
 public:
  ConfigDirectories(std::filesystem::path home, std::filesystem::path backups_dir);

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& backups_dir() const { return backups_dir_; }

  std::optional<std::string> custom(Provider provider) const;
  // Replaces the tool's custom entry (none clears it). The caller has validated it.
  void set_custom_config_dir(Provider provider, std::optional<std::string> dir);

  // Start-up: reads `config_dir:{provider}` for Codex, Claude Code and Gemini CLI in this order under
  // the write lock and keeps each value that still validates. A stored value that no longer validates
  // is left in the settings but not used, so the tool resolves from its environment variable or its
  // default until the user sets a directory again; a line on standard error says so. A database
  // failure throws AppError Database.
  void load_custom_dirs(Database& db);

 private:
  std::filesystem::path home_;
  std::filesystem::path backups_dir_;
  mutable std::shared_mutex mutex_;
  PerProvider<std::optional<std::string>> custom_;
};

// The tool's environment variables in the order they are consulted.
std::vector<std::string_view> config_dir_env_vars(Provider provider);
// The home directory joined with ".codex", ".claude" or ".gemini".
std::filesystem::path default_config_dir(const std::filesystem::path& home, Provider provider);

// Throws AppError Message with the reason when `dir` cannot be a configuration directory: not
// absolute, the root or containing "..", or an existing non-directory.
void validate_custom_config_dir(std::string_view dir);

// The page's request to pin a tool's configuration directory; a blank or absent path unpins it.
struct SetConfigDirectoryInput {
  Provider provider = Provider::Codex;
  std::optional<std::string> path;
};
inline constexpr std::array<std::string_view, 2> kSetConfigDirectoryInputFields = {"provider", "path"};
// Reads the record {provider, path} (a field it does not have is refused); throws JsonReadError.
SetConfigDirectoryInput read_set_config_directory_input(const Json& value);

// Pins the path, trimmed of white space and validated, as the tool's directory, or unpins it when
// the trimmed path is empty: the setting first, then the shared record. Throws the validation's
// AppError before anything changes, and AppError Database when the setting cannot be written.
void set_config_directory(Database& db, ConfigDirectories& dirs, const SetConfigDirectoryInput& input);

ConfigDirectory resolve_config_dir(const ConfigDirectories& dirs, Provider provider);
std::filesystem::path codex_config_dir(const ConfigDirectories& dirs);
std::vector<std::filesystem::path> resolve_config_dirs(const ConfigDirectories& dirs,
                                                       const std::vector<Provider>& providers);

}  // namespace orvane
