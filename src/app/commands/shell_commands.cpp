/*
 * Shell commands: a constant release-channel status that carries this build's version, and a
 * restart request handed to the shell services.
 */
#include "app/commands/shell_commands.h"

#include "app/command_call.h"
#include "app/shell_services.h"
#include "local_state/identity.h"

namespace orvane {

Json release_channel_status_command(CommandCall&) {
  Json status = Json::object();
  status["configured"] = false;
  status["currentVersion"] = std::string(identity::kVersion);
  return status;
}

Json restart_application_command(CommandCall& call) {
  // Only asks the shell to restart; the command answers null.
  call.shell().request_restart();
  return nullptr;
}

}  // namespace orvane
