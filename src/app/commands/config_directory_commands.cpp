#include "app/commands/config_directory_commands.h"

#include <optional>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/text.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"

namespace orvane {

namespace {

struct SetConfigDirectoryInput {
  Provider provider = Provider::Codex;
  std::optional<std::string> path;
};

SetConfigDirectoryInput read_set_config_directory_input(const Json& value) {
  const json_reader::RecordReader record(value, "SetConfigDirectoryInput", {"provider", "path"});
  SetConfigDirectoryInput input;
  input.provider = provider_from_json(record.require("provider"));
  if (const Json* path = record.find("path"); path && !path->is_null()) input.path = json_reader::read_string(*path);
  return input;
}

// Pins or (with a blank path) unpins a tool's configuration directory: the setting first, then the
// shared record, then the dashboard as read through the new directory.
Json set_config_directory(CommandCall& call) {
  AppState& state = call.state();
  const SetConfigDirectoryInput input = call.arg("input", read_set_config_directory_input);
  std::optional<std::string> dir;
  const std::string given = input.path.value_or("");
  if (const std::string_view trimmed = trim_white_space(given); !trimmed.empty()) {
    validate_custom_config_dir(trimmed);
    dir = std::string(trimmed);
  }
  const std::string key = config_dir_setting_key(input.provider);
  if (dir) {
    state.db->upsert_app_setting(key, *dir);
  } else {
    state.db->delete_app_setting(key);
  }
  state.config_dirs->set_custom_config_dir(input.provider, dir);
  return dashboard_snapshot_json(state);
}

}  // namespace

void register_config_directory_commands(CommandRegistry& registry) {
  registry.define("get_config_directories", [](CommandCall& call) {
    const ConfigDirectories& dirs = *call.state().config_dirs;
    Json list = Json::array();
    for (Provider provider : kAllProviders) list.push_back(config_directory_info(provider, resolve_config_dir(dirs, provider)));
    return list;
  });
  registry.define("set_config_directory", set_config_directory);
}

}  // namespace orvane
