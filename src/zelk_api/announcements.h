#pragma once
// The announcements the relay service publishes to the signed-in user, each with its own read state.
#include "app/json.h"

namespace orvane {

struct AppState;

// The data of GET /announcements read as a list of announcements in the front end's form: id, title,
// content, notifyMode, startsAt, endsAt, readAt (null: unread), createdAt, updatedAt.
Json read_user_announcements(const Json& data);

}  // namespace orvane
