#pragma once
#include "app/command_table.h"

namespace orvane {

// auth_status, get_desktop_endpoint_status, get_desktop_update_policy, login, login_2fa, logout.
void register_session_commands(CommandRegistry& registry);

}  // namespace orvane
