#pragma once
// Creating, changing and deleting managed connections, and enabling one the service already holds.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json create_connection_command(CommandCall& call);
Json enable_server_connection_command(CommandCall& call);
Json update_connection_command(CommandCall& call);
Json delete_connection_command(CommandCall& call);

}  // namespace orvane
