#pragma once
// The relay service's catalogue of promotions for the desktop application. Entries are checked
// strictly and dropped silently when anything about them is off; the texts are passed on as plain
// data for the page to show as text.
#include "base/json.h"

namespace orvane {

struct RelayContext;

// The catalogue's data read, normalised, filtered and sorted, as the list the front end receives.
// An unreadable catalogue is an AppError Json; one of another schema version is refused.
Json select_desktop_promotions(const Json& data);

// GET /desktop/promotions under the session's server, without a bearer token ("请先登录账号" when
// signed out), as select_desktop_promotions gives it.
Json list_desktop_promotions(const RelayContext& relay);

}  // namespace orvane
