#pragma once
// Switching a tool to a stored connection or to its official account.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json activate_connection_command(CommandCall& call);

}  // namespace orvane
