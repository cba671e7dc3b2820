#pragma once
// The menu-bar item's commands: which tool's quota it shows, and the popover's two actions.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json get_tray_quota_source_command(CommandCall& call);
// The choice is stored before the snapshot: a failing snapshot fails the command, but the item
// shows the new choice with the next one.
Json set_tray_quota_source_command(CommandCall& call);
Json hide_tray_popover_command(CommandCall& call);
Json open_tray_usage_command(CommandCall& call);

}  // namespace orvane
