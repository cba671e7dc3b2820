/*
 * Runs the deep connectivity check of one managed connection against the database and the system
 * keychain, and answers in the page's form.
 */
#include "app/commands/connectivity_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/connectivity_json.h"
#include "base/app_error.h"
#include "connectivity/connectivity_check.h"
#include "local_state/database.h"
#include "local_state/keychain.h"

namespace orvane {

Json check_connection_connectivity_command(CommandCall& call) {
  AppState& state = call.state();
  const std::string connection_id = call.text("connectionId");
  // Refuses before any checking starts when the state has no keychain, because the check is handed
  // the keychain by reference.
  if (!state.keychain) throw message_error("无法访问系统钥匙串：系统钥匙串不可用");
  return to_json(check_connection_connectivity({*state.db, *state.keychain}, connection_id));
}

}  // namespace orvane
