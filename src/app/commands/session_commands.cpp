#include "app/commands/session_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/login_session.h"
#include "zelk_api/update_policy.h"

namespace orvane {

void register_session_commands(CommandRegistry& registry) {
  registry.define("auth_status", [](CommandCall& call) { return auth_status(call.state().relay()); });
  registry.define("get_desktop_endpoint_status", [](CommandCall& call) {
    bool force = call.boolean("forceRefresh");
    return endpoint_status_to_json(resolve_service_endpoint(call.state().relay(), force));
  });
  registry.define("get_desktop_update_policy",
                  [](CommandCall& call) { return get_desktop_update_policy(call.state().relay()); });
  registry.define("login", [](CommandCall& call) {
    std::string email = call.text("email");
    std::string password = call.text("password");
    return login(call.state().relay(), email, password);
  });
  registry.define("login_2fa", [](CommandCall& call) {
    std::string temp_token = call.text("tempToken");
    std::string code = call.text("code");
    return login_2fa(call.state().relay(), temp_token, code);
  });
  registry.define("logout", [](CommandCall& call) -> Json {
    logout(call.state().relay());
    return nullptr;
  });
}

}  // namespace orvane
