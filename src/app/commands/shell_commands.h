#pragma once
// Commands of the shell itself: release channel status and restart.
#include "base/json.h"

namespace orvane {

class CommandCall;

// No release channel is configured: the updater has no endpoints and no key, so the answer is constant.
Json release_channel_status_command(CommandCall& call);
Json restart_application_command(CommandCall& call);

}  // namespace orvane
