/*
 * Serves the connection form's model catalog for one provider group. It passes the relay context
 * and the configuration directories to get_connection_options and renders the answer.
 */
#include "app/commands/model_catalog_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/model_catalog_json.h"
#include "base/app_error.h"
#include "model_catalog/connection_options.h"

namespace orvane {

Json get_connection_options_command(CommandCall& call) {
  AppState& state = call.state();
  const Provider provider = call.provider("provider");
  const int64_t group_id = call.integer("groupId");
  // Both arguments are decoded first, so a bad provider or groupId is reported before a missing
  // directory setting.
  if (!state.config_dirs) throw message_error("配置目录设置不可用");
  const RelayContext relay = state.relay();
  return to_json(get_connection_options({relay, *state.config_dirs}, provider, group_id));
}

}  // namespace orvane
