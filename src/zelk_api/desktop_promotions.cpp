/*
 * Turns the relay service's desktop promotion catalogue into the list the page shows. The data is
 * first decoded against catalogue_shape, and the whole catalogue is refused unless schema_version
 * is 1. Each item is then normalised: texts are trimmed, and id, icon and surfaces are
 * lower-cased. Items that fail acceptable are dropped one by one, and the kept ones are sorted.
 * list_desktop_promotions only adds the unauthenticated fetch in front of
 * select_desktop_promotions.
 */
#include "zelk_api/desktop_promotions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "zelk_api/relay_context.h"
#include "base/json_record.h"
#include "base/time_text.h"
#include "base/text.h"
#include "base/url.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/session_store.h"

namespace orvane {

using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

// Built once on first use. It maps the service's snake_case keys to the camelCase names that
// normalised reads. Defaulted fields always carry a value, so only startsAt and endsAt can arrive
// null.
const Shape& promotion_shape() {
  static const Shape shape{"DesktopPromotion",
                           {
                               {{"id"}, "id", Kind::Text},
                               {{"title"}, "title", Kind::Text},
                               {{"summary"}, "summary", Kind::Text, Presence::Defaulted, ""},
                               {{"target_url"}, "targetUrl", Kind::Text},
                               {{"cta_label"}, "ctaLabel", Kind::Text, Presence::Defaulted, ""},
                               {{"badge"}, "badge", Kind::Text, Presence::Defaulted, ""},
                               {{"icon"}, "icon", Kind::Text, Presence::Defaulted, ""},
                               {{"surfaces"}, "surfaces", Kind::TextList, Presence::Defaulted, Json::array()},
                               {{"enabled"}, "enabled", Kind::Bool, Presence::Defaulted, false},
                               {{"sort_order"}, "sortOrder", Kind::I32, Presence::Defaulted, 0},
                               {{"starts_at"}, "startsAt", Kind::Text, Presence::Optional},
                               {{"ends_at"}, "endsAt", Kind::Text, Presence::Optional},
                           }};
  return shape;
}

const Shape& catalogue_shape() {
  static const Shape shape{"RemoteDesktopPromotions",
                           {
                               {{"schema_version"}, "schema_version", Kind::I64},
                               {{"items"}, "items", Kind::RecordList, Presence::Defaulted, Json::array(),
                                &promotion_shape()},
                           }};
  return shape;
}

// Reads the value as a string, so it relies on the shape having declared the field as text.
std::string trimmed(const Json& text) { return std::string(trim_white_space(text.get_ref<const std::string&>())); }

// A missing or blank time counts as none: null and "  " both give nullopt, while "
// 2024-01-01T00:00:00Z " keeps only its inner text.
std::optional<std::string> trimmed_time(const Json& text) {
  if (text.is_null()) return std::nullopt;
  std::string value = trimmed(text);
  if (value.empty()) return std::nullopt;
  return value;
}

DesktopPromotion normalised(const Json& r) {
  DesktopPromotion p;
  p.id = ascii_lower(trimmed(r["id"]));
  p.title = trimmed(r["title"]);
  p.summary = trimmed(r["summary"]);
  p.target_url = trimmed(r["targetUrl"]);
  p.cta_label = trimmed(r["ctaLabel"]);
  p.badge = trimmed(r["badge"]);
  p.icon = ascii_lower(trimmed(r["icon"]));
  // Lower-casing, sorting and then unique leave each surface once: [" Overview", "discover",
  // "overview"] becomes ["discover", "overview"].
  for (const Json& surface : r["surfaces"]) p.surfaces.push_back(ascii_lower(trimmed(surface)));
  std::sort(p.surfaces.begin(), p.surfaces.end());
  p.surfaces.erase(std::unique(p.surfaces.begin(), p.surfaces.end()), p.surfaces.end());
  p.enabled = r["enabled"].get<bool>();
  p.sort_order = r["sortOrder"].get<int32_t>();
  p.starts_at = trimmed_time(r["startsAt"]);
  p.ends_at = trimmed_time(r["endsAt"]);
  return p;
}

// Allows 1 to 64 characters, starting with a lower-case letter or digit and then also allowing _
// or -. For example, "a_b-1" passes and "_ab" fails. Upper case has already been folded by
// normalised.
bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id.front())) return false;
  return std::all_of(id.begin() + 1, id.end(), [&](char c) { return lower_or_digit(c) || c == '_' || c == '-'; });
}

// The link must be at most 2048 bytes, parse as a URL, be secure or loopback, and carry no user or
// password.
bool valid_link(const std::string& text) {
  if (text.size() > 2048) return false;
  const auto url = Url::parse(text);
  return url && is_secure_or_loopback_url(*url) && !url->has_credentials();
}

// A time that is present but not RFC 3339 rejects the entry. When both times are present, the end
// must be strictly later, so equal times reject it too.
bool valid_period(const DesktopPromotion& p) {
  std::optional<Instant> starts, ends;
  if (p.starts_at && !(starts = parse_rfc3339(*p.starts_at))) return false;
  if (p.ends_at && !(ends = parse_rfc3339(*p.ends_at))) return false;
  return !(starts && ends) || *ends > *starts;
}

// An entry is rejected if any single check fails. This includes disabled entries, a sort order
// outside -10000..10000, an icon not in kIcons, or no surfaces. Lengths are counted in characters
// rather than bytes.
bool acceptable(const DesktopPromotion& p) {
  static const std::vector<std::string> kIcons = {"agent", "chat", "globe", "link", "sparkles", "tool"};
  const auto known_surface = [](const std::string& s) { return s == "discover" || s == "overview"; };
  return valid_id(p.id) && !p.title.empty() && char_count(p.title) <= 80 && char_count(p.summary) <= 240 &&
         char_count(p.badge) <= 24 && char_count(p.cta_label) <= 24 && p.enabled && p.sort_order >= -10000 &&
         p.sort_order <= 10000 && std::find(kIcons.begin(), kIcons.end(), p.icon) != kIcons.end() &&
         !p.surfaces.empty() && std::all_of(p.surfaces.begin(), p.surfaces.end(), known_surface) &&
         valid_link(p.target_url) && valid_period(p);
}

}  // namespace

std::vector<DesktopPromotion> select_desktop_promotions(const Json& data) {
  const Json catalogue = decode_relay_record(data, catalogue_shape());
  if (catalogue["schema_version"].get<int64_t>() != 1) throw message_error("推广目录版本暂不支持，请升级 Orvane");
  std::vector<DesktopPromotion> kept;
  for (const Json& item : catalogue["items"]) {
    DesktopPromotion p = normalised(item);
    if (!acceptable(p)) continue;
    // The default label is filled in after the checks, so an empty label passes the 24-character
    // limit and is shown as "打开".
    if (p.cta_label.empty()) p.cta_label = "打开";
    kept.push_back(std::move(p));
  }
  // Ids are not required to be unique, so the sort is stable: equal (sort_order, id) pairs keep
  // catalogue order. For example, (5, "a") and (-1, "z") come out as "z" then "a".
  std::stable_sort(kept.begin(), kept.end(), [](const DesktopPromotion& a, const DesktopPromotion& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.id < b.id;
  });
  return kept;
}

std::vector<DesktopPromotion> list_desktop_promotions(const RelayContext& relay) {
  const std::string server = require_session_server_url(*relay.session);
  // No bearer token is sent, but a signed-in session is still needed to know the server.
  const RelayResponse response = unauthenticated_get(*relay.http_client, relay_api_url(server, "/desktop/promotions"));
  return select_desktop_promotions(read_relay_response(response));
}

}  // namespace orvane
