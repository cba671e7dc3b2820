#pragma once
// The desktop versions the relay service still supports. Reading the policy sets the application's
// update-required flag, which blocks switching from the menu bar.
#include "base/json.h"

namespace orvane {

struct RelayContext;

// DesktopUpdateStatus as the page reads it (camelCase, ten members).
Json read_desktop_update_status(const Json& data);
// Resolves the endpoint, reads "/desktop/update-policy" without login, checks the schema version
// and stores `updateRequired` in the flag.
Json get_desktop_update_policy(const RelayContext& relay);

}  // namespace orvane
