#pragma once
// The model catalog of a provider group, for the connection form.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json get_connection_options_command(CommandCall& call);

}  // namespace orvane
