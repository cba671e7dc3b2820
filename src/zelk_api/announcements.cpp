#include "zelk_api/announcements.h"

#include "app/json_record.h"
#include "zelk_api/relay_records.h"

namespace orvane {

using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

const Shape& announcement_shape() {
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

}  // namespace orvane
