#pragma once
// Signing in and out, and what the page asks of the service before it shows anything.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json auth_status_command(CommandCall& call);
Json get_desktop_endpoint_status_command(CommandCall& call);
Json get_desktop_update_policy_command(CommandCall& call);
Json login_command(CommandCall& call);
Json login_2fa_command(CommandCall& call);
Json logout_command(CommandCall& call);

}  // namespace orvane
