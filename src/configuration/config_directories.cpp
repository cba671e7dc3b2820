/*
 * Finds the configuration directory of each tool and stores the user's custom choices.
 * ConfigDirectories caches one optional custom path per provider behind a shared mutex.
 * load_custom_dirs fills that cache from database settings, and set_config_directory validates a
 * choice, saves it, and then updates the cache. resolve_config_dir tries the cached custom path
 * first, then the tool's environment variables, and finally a default directory under home.
 */
#include "configuration/config_directories.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "local_state/database.h"
#include "local_state/tool_facts.h"

namespace orvane {

ConfigDirectories::ConfigDirectories(std::filesystem::path home, std::filesystem::path backups_dir)
    : home_(std::move(home)), backups_dir_(std::move(backups_dir)) {}

std::optional<std::string> ConfigDirectories::custom(Provider provider) const {
  // Readers take a shared lock so they can run together; setters and the loader take it
  // exclusively.
  std::shared_lock<std::shared_mutex> lock(mutex_);
  // The result is a copy, so it stays valid after the lock is released.
  return custom_[provider_index(provider)];
}

void ConfigDirectories::set_custom_config_dir(Provider provider, std::optional<std::string> dir) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  custom_[provider_index(provider)] = std::move(dir);
}

namespace {

// "config_dir:{provider}".
std::string config_dir_setting_key(Provider provider) {
  // The key is the prefix plus the provider's text, so each tool has its own setting.
  return fmt::format("config_dir:{}", provider_text(provider));
}

}  // namespace

void ConfigDirectories::load_custom_dirs(Database& db) {
  // The exclusive lock is held for the whole loop, including the database reads.
  std::unique_lock<std::shared_mutex> lock(mutex_);
  for (Provider provider : kAllProviders) {
    std::optional<std::string> stored = db.get_app_setting(config_dir_setting_key(provider));
    if (!stored) continue;
    try {
      // A stored value that fails validation is reported on stderr and skipped, and whatever was
      // already cached for that provider stays as it was.
      validate_custom_config_dir(*stored);
    } catch (const AppError& e) {
      std::fprintf(stderr, "orvane: the stored %s configuration directory is not used: %s\n",
                   std::string(provider_text(provider)).c_str(), e.display().c_str());
      continue;
    }
    custom_[provider_index(provider)] = std::move(stored);
  }
}

std::vector<std::string_view> config_dir_env_vars(Provider provider) {
  const auto names = tool_facts(provider).config_dir_env_vars;
  return {names.begin(), names.end()};
}

std::filesystem::path default_config_dir(const std::filesystem::path& home, Provider provider) {
  return home / tool_facts(provider).default_dir_name;
}

void validate_custom_config_dir(std::string_view dir) {
  // An empty string, or one that does not start with '/', is refused before any path parsing.
  if (dir.empty() || dir.front() != '/') throw message_error("自定义配置目录必须使用绝对路径");
  const std::filesystem::path path(dir);
  if (!is_absolute_below_root(path) || has_parent_reference(path)) {
    throw message_error("自定义配置目录不能是磁盘根目录或包含 '..'");
  }
  struct stat st {};
  // A path that does not exist yet is accepted; only an existing entry that is not a directory is
  // refused, and stat follows links to decide.
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) throw message_error("自定义配置目录路径指向了文件");
}

std::string_view config_dir_source_text(ConfigDirSource source) {
  switch (source) {
    case ConfigDirSource::Custom: return "custom";
    case ConfigDirSource::Environment: return "environment";
    case ConfigDirSource::Default: return "default";
  }
  // This line is reached only for a value outside the enumerators, which is then reported as
  // default.
  return "default";
}

SetConfigDirectoryInput read_set_config_directory_input(const Json& value) {
  // Unknown keys are refused here, unlike in the backup manifest reader.
  const json_reader::RecordReader record(value, "SetConfigDirectoryInput",
                                         {kSetConfigDirectoryInputFields.begin(), kSetConfigDirectoryInputFields.end()},
                                         json_reader::UnknownMembers::Refuse);
  SetConfigDirectoryInput input;
  input.provider = provider_from_json(record.require("provider"));
  // A missing or null path leaves input.path empty, which clears the setting.
  if (const Json* path = record.find("path"); path && !path->is_null()) input.path = json_reader::read_string(*path);
  return input;
}

void set_config_directory(Database& db, ConfigDirectories& dirs, const SetConfigDirectoryInput& input) {
  std::optional<std::string> dir;
  const std::string given = input.path.value_or("");
  // An absent or whitespace-only path clears the setting, and a real one is stored trimmed, so "
  // /opt/x " becomes "/opt/x".
  if (const std::string_view trimmed = trim_white_space(given); !trimmed.empty()) {
    validate_custom_config_dir(trimmed);
    dir = std::string(trimmed);
  }
  const std::string key = config_dir_setting_key(input.provider);
  // The database is written before the cache, so a failed write leaves the cache unchanged.
  if (dir) {
    db.upsert_app_setting(key, *dir);
  } else {
    db.delete_app_setting(key);
  }
  dirs.set_custom_config_dir(input.provider, dir);
}

ConfigDirectory resolve_config_dir(const ConfigDirectories& dirs, Provider provider) {
  if (std::optional<std::string> custom = dirs.custom(provider)) {
    // A custom path is used without checking it again, since it was validated when it was set or
    // loaded.
    return {provider, std::filesystem::path(*custom), ConfigDirSource::Custom};
  }
  // Variables are tried in the order the tool lists them, and the first one that is set and passes
  // validation wins.
  for (std::string_view name : config_dir_env_vars(provider)) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) continue;
    try {
      validate_custom_config_dir(value);
    } catch (const AppError&) {
      continue;  // an unusable variable is skipped without a word
    }
    return {provider, std::filesystem::path(value), ConfigDirSource::Environment};
  }
  // The fallback is home joined with the tool's default directory name.
  return {provider, default_config_dir(dirs.home(), provider), ConfigDirSource::Default};
}

std::filesystem::path codex_config_dir(const ConfigDirectories& dirs) {
  return resolve_config_dir(dirs, Provider::Codex).path;
}

std::vector<std::filesystem::path> resolve_config_dirs(const ConfigDirectories& dirs,
                                                       const std::vector<Provider>& providers) {
  std::vector<std::filesystem::path> out;
  // The result has one path per requested provider, in order, with duplicates kept.
  for (Provider p : providers) out.push_back(resolve_config_dir(dirs, p).path);
  return out;
}

}  // namespace orvane
