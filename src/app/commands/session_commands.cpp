/*
 * Page commands for signing in and out and for the service state the page needs first. Each reads
 * its text or boolean arguments and makes one relay-service call with a fresh relay context.
 * Answers are rendered through session_json, except the update policy, which is passed on
 * unchanged.
 */
#include "app/commands/session_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/session_json.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/login_session.h"
#include "zelk_api/update_policy.h"

namespace orvane {

Json auth_status_command(CommandCall& call) { return to_json(auth_status(call.state().relay())); }

Json get_desktop_endpoint_status_command(CommandCall& call) {
  const bool force = call.boolean("forceRefresh");
  // forceRefresh goes straight to the resolver. The answer reports the address's source, whether
  // it is stale and when it was checked.
  return to_json(resolve_service_endpoint(call.state().relay(), force));
}

Json get_desktop_update_policy_command(CommandCall& call) { return get_desktop_update_policy(call.state().relay()); }

Json login_command(CommandCall& call) {
  const std::string email = call.text("email");
  const std::string password = call.text("password");
  return to_json(login(call.state().relay(), email, password));
}

Json login_2fa_command(CommandCall& call) {
  // tempToken is the token a login answer carried when its status was requires_2fa.
  const std::string temp_token = call.text("tempToken");
  const std::string code = call.text("code");
  return to_json(login_2fa(call.state().relay(), temp_token, code));
}

Json logout_command(CommandCall& call) {
  logout(call.state().relay());
  return nullptr;
}

}  // namespace orvane
