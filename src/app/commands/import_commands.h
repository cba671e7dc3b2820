#pragma once
// Importing connections from configurations found in other programs' files.
#include "base/json.h"

namespace orvane {

class CommandCall;

Json preview_connection_imports_command(CommandCall& call);
// The imported connection is stored "ready"; the answer is the dashboard that now shows it.
Json import_connection_candidate_command(CommandCall& call);

}  // namespace orvane
