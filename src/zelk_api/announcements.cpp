/*
 * Reads and updates the signed-in user's announcements on the relay service. Fetched lists are
 * decoded record by record against a fixed shape that renames the service's snake_case fields to
 * camelCase. Marking an announcement read is a POST sent through the retrying write with a fresh
 * idempotency key.
 */
#include "zelk_api/announcements.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_record.h"
#include "base/uuid.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"

namespace orvane {

using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

const Shape& announcement_shape() {
  // Built once on first use; three of the nine fields, the start, end and read times, may be
  // absent, and the rest are required.
  static const Shape shape{"RemoteUserAnnouncement",
                           {
                               {{"id"}, "id", Kind::I64},
                               {{"title"}, "title", Kind::Text},
                               {{"content"}, "content", Kind::Text},
                               {{"notify_mode"}, "notifyMode", Kind::Text},
                               {{"starts_at"}, "startsAt", Kind::Text, Presence::Optional},
                               {{"ends_at"}, "endsAt", Kind::Text, Presence::Optional},
                               {{"read_at"}, "readAt", Kind::Text, Presence::Optional},
                               {{"created_at"}, "createdAt", Kind::Text},
                               {{"updated_at"}, "updatedAt", Kind::Text},
                           }};
  return shape;
}

}  // namespace

Json read_user_announcements(const Json& data) { return decode_relay_list(data, announcement_shape()); }

Json fetch_announcements(const RelayContext& relay, bool unread_only) {
  // The unread filter is a query flag on the same path, not a separate endpoint.
  const char* path = unread_only ? "/announcements?unread_only=1" : "/announcements";
  return read_user_announcements(request_relay_data(relay, RelayRequest::get(path)));
}

void mark_announcement_read(const RelayContext& relay, int64_t announcement_id) {
  // Ids below 1 are refused locally, before any request is made.
  if (announcement_id < 1) throw message_error("公告标识无效");
  RelayRequest request = RelayRequest::post(fmt::format("/announcements/{}/read", announcement_id));
  // A new key on every call, so retries inside one call share it while two separate calls never
  // do.
  request.idempotency_key = "zelk-desktop-announcement-read-" + new_uuid_v4();
  const RelayResponse response = remote_write_with_retry(relay, request);
  // The parsed data is not used; the call is kept only so the response's status and envelope are
  // checked.
  parse_relay_envelope(response.status, response.body);
}

}  // namespace orvane
