/*
 * Page commands that read and set launch at login, wrapping what the launch-at-login helpers
 * return in JSON.
 */
#include "app/commands/launch_commands.h"

#include "app/command_call.h"
#include "app/launch_at_login.h"

namespace orvane {

Json get_launch_on_startup_command(CommandCall&) { return Json(get_launch_on_startup()); }

Json set_launch_on_startup_command(CommandCall& call) { return Json(set_launch_on_startup(call.boolean("enabled"))); }

}  // namespace orvane
