#pragma once
// The announcements the relay service publishes to the signed-in user, each with its own read relay.
#include <cstdint>

#include "base/json.h"

namespace orvane {

struct RelayContext;

// The data of GET /announcements read as a list of announcements in the front end's form: id, title,
// content, notifyMode, startsAt, endsAt, readAt (null: unread), createdAt, updatedAt.
Json read_user_announcements(const Json& data);

// GET /announcements (only the unread ones when asked; the service filters), in the service's order.
Json fetch_announcements(const RelayContext& relay, bool unread_only);
// Marks one announcement read with a retried write under a fresh idempotency key. An id below 1
// fails with "公告标识无效" before any request.
void mark_announcement_read(const RelayContext& relay, int64_t announcement_id);

}  // namespace orvane
