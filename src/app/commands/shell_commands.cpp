#include "app/commands/shell_commands.h"

#include "app/command_call.h"
#include "local_state/identity.h"
#include "app/shell_services.h"

namespace orvane {

void register_shell_commands(CommandRegistry& registry) {
  // No release channel is configured: the updater has no endpoints and no key, so the answer is constant.
  registry.define("release_channel_status", [](CommandCall&) {
    Json status = Json::object();
    status["configured"] = false;
    status["currentVersion"] = std::string(identity::kVersion);
    return status;
  });
  registry.define("restart_application", [](CommandCall& call) -> Json {
    call.shell().request_restart();
    return nullptr;
  });
}

}  // namespace orvane
