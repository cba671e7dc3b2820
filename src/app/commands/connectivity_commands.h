#pragma once
// The deep health check of a managed connection.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json check_connection_connectivity_command(CommandCall& call);

}  // namespace orvane
