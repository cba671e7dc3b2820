/*
 * Turns the relay service's subscription answers into structs and sends the three subscription
 * requests. Each Shape lists the keys a member may arrive under and the key it is stored under.
 * json_record::read or the relay decoders use a Shape to normalize the raw JSON first, and the
 * *_from helpers then copy the normalized record into a struct, so they only ever see the stored
 * keys. Each progress-list element is tried as bare progress and then as the nested
 * subscription-plus-progress form. Spending a reset card is a POST through the retrying write,
 * tagged with an idempotency key.
 */
#include "zelk_api/subscription_records.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/json_reader.h"
#include "base/uuid.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"

namespace orvane {

using json_record::Field;
using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

// Several spellings of one member are accepted: for example, "used_usd" or "reset_in_seconds" in
// the answer ends up under "used" or "resetInSeconds", which are the keys window_from reads.
const Shape& window_shape() {
  static const Shape shape{"SubscriptionWindow",
                           {
                               {{"used", "used_usd"}, "used", Kind::F64},
                               {{"limit", "limit_usd"}, "limit", Kind::F64, Presence::Optional},
                               {{"percentage"}, "percentage", Kind::F64},
                               {{"resetInSeconds", "reset_in_seconds", "resets_in_seconds"}, "resetInSeconds", Kind::I64,
                                Presence::Optional},
                           }};
  return shape;
}

const Shape& batch_shape() {
  static const Shape shape{"SubscriptionResetCardBatch",
                           {
                               {{"remaining"}, "remaining", Kind::I64},
                               {{"expiresAt", "expires_at"}, "expiresAt", Kind::Text},
                           }};
  return shape;
}

// "group" is read with the remote group shape defined elsewhere. The reset card count defaults to
// 0 and the batches to an empty array, so subscription_from can read and loop over them even when
// the service leaves them out.
const Shape& subscription_shape() {
  static const Shape shape{"RemoteSubscription",
                           {
                               {{"id"}, "id", Kind::I64},
                               {{"group_id"}, "group_id", Kind::I64},
                               {{"status"}, "status", Kind::Text},
                               {{"group"}, "group", Kind::Record, Presence::Optional, nullptr, &remote_group_shape()},
                               {{"reset_card_count"}, "reset_card_count", Kind::I64, Presence::Defaulted, 0},
                               {{"reset_card_batches"}, "reset_card_batches", Kind::RecordList, Presence::Defaulted,
                                Json::array(), &batch_shape()},
                           }};
  return shape;
}

// "id" is accepted as the subscription id. The three windows share window_shape, and any of them
// may be missing.
const Shape& progress_shape() {
  static const Shape shape{"RemoteSubscriptionProgress",
                           {
                               {{"subscription_id", "id"}, "subscription_id", Kind::I64},
                               {{"group_name"}, "group_name", Kind::Text, Presence::Optional},
                               {{"daily"}, "daily", Kind::Record, Presence::Optional, nullptr, &window_shape()},
                               {{"weekly"}, "weekly", Kind::Record, Presence::Optional, nullptr, &window_shape()},
                               {{"monthly"}, "monthly", Kind::Record, Presence::Optional, nullptr, &window_shape()},
                               {{"expires_at"}, "expires_at", Kind::Text, Presence::Optional},
                               {{"days_remaining", "expires_in_days"}, "days_remaining", Kind::I64, Presence::Optional},
                           }};
  return shape;
}

// Both members are required, so an element with only one of them fails this shape and falls
// through to the generic error in envelope_from.
const Shape& nested_shape() {
  static const Shape shape{"Nested",
                           {
                               {{"subscription"}, "subscription", Kind::Record, Presence::Required, nullptr,
                                &subscription_shape()},
                               {{"progress"}, "progress", Kind::Record, Presence::Required, nullptr, &progress_shape()},
                           }};
  return shape;
}

// A null window, meaning the optional member was absent or null, becomes nullopt rather than a
// zeroed window. Within a window, "limit" and "resetInSeconds" are likewise left empty when null.
std::optional<SubscriptionWindow> window_from(const Json& r) {
  if (r.is_null()) return std::nullopt;
  SubscriptionWindow window;
  window.used = r["used"].get<double>();
  if (!r["limit"].is_null()) window.limit = r["limit"].get<double>();
  window.percentage = r["percentage"].get<double>();
  if (!r["resetInSeconds"].is_null()) window.reset_in_seconds = r["resetInSeconds"].get<int64_t>();
  return window;
}

// Expects a record already normalized by subscription_shape, so the defaulted members are present
// and the group is set only when it is not null.
RemoteSubscription subscription_from(const Json& r) {
  RemoteSubscription sub;
  sub.id = r["id"].get<int64_t>();
  sub.group_id = r["group_id"].get<int64_t>();
  sub.status = r["status"].get<std::string>();
  if (!r["group"].is_null()) sub.group = read_remote_group(r["group"]);
  sub.reset_card_count = r["reset_card_count"].get<int64_t>();
  // The batches are records normalized by batch_shape, so only the stored keys "remaining" and
  // "expiresAt" are read here.
  for (const Json& b : r["reset_card_batches"]) {
    sub.reset_card_batches.push_back({b["remaining"].get<int64_t>(), b["expiresAt"].get<std::string>()});
  }
  return sub;
}

// Expects a record normalized by progress_shape. The group name and expiry go through
// read_optional_string, and the remaining days are set only when not null.
RemoteSubscriptionProgress progress_from(const Json& r) {
  RemoteSubscriptionProgress p;
  p.subscription_id = r["subscription_id"].get<int64_t>();
  p.group_name = json_reader::read_optional_string(r["group_name"]);
  p.daily = window_from(r["daily"]);
  p.weekly = window_from(r["weekly"]);
  p.monthly = window_from(r["monthly"]);
  p.expires_at = json_reader::read_optional_string(r["expires_at"]);
  if (!r["days_remaining"].is_null()) p.days_remaining = r["days_remaining"].get<int64_t>();
  return p;
}

// An element that reads as progress is never read as the nested shape, whatever else it holds.
RemoteSubscriptionProgressEnvelope envelope_from(const Json& element) {
  // Only JsonReadError is swallowed in either attempt. Any other exception, including one thrown
  // by the *_from helpers, leaves envelope_from at once.
  try {
    return {std::nullopt, progress_from(json_record::read(element, progress_shape()))};
  } catch (const JsonReadError&) {
  }
  // Reached only when the element fails the bare progress shape. The subscription is then set
  // alongside the progress.
  try {
    const Json nested = json_record::read(element, nested_shape());
    return {subscription_from(nested["subscription"]), progress_from(nested["progress"])};
  } catch (const JsonReadError&) {
  }
  // The faults of both attempts are dropped, so the caller gets one sentence that does not say
  // which member failed.
  throw AppError::json("data did not match any variant of untagged enum RemoteSubscriptionProgressEnvelope");
}

}  // namespace

RemoteSubscription read_remote_subscription(const Json& data) {
  // The relay decoder unwraps and normalizes the data before subscription_from copies it.
  return subscription_from(decode_relay_record(data, subscription_shape()));
}

std::vector<RemoteSubscription> read_remote_subscriptions(const Json& data) {
  std::vector<RemoteSubscription> subs;
  // The records come out in the order the service lists them. A list that fails to decode fails
  // the whole call.
  for (const Json& r : decode_relay_list(data, subscription_shape())) subs.push_back(subscription_from(r));
  return subs;
}

std::vector<RemoteSubscriptionProgressEnvelope> read_subscription_progress_list(const Json& data) {
  // The progress list is read directly from the data rather than through decode_relay_list.
  // Anything other than an array fails with a description of what arrived instead.
  if (!data.is_array()) throw AppError::json("invalid type: " + json_reader::describe(data) + ", expected a sequence");
  std::vector<RemoteSubscriptionProgressEnvelope> list;
  // The first element that matches neither form fails the whole list. Elements already read are
  // discarded.
  for (const Json& element : data) list.push_back(envelope_from(element));
  return list;
}

std::vector<RemoteSubscription> fetch_active_subscriptions(const RelayContext& relay) {
  return read_remote_subscriptions(request_relay_data(relay, RelayRequest::get("/subscriptions/active")));
}

std::vector<RemoteSubscriptionProgressEnvelope> fetch_subscription_progress(const RelayContext& relay) {
  return read_subscription_progress_list(request_relay_data(relay, RelayRequest::get("/subscriptions/progress")));
}

RemoteSubscription spend_subscription_reset_card(const RelayContext& relay, int64_t subscription_id) {
  if (subscription_id < 1) throw message_error("订阅标识无效");
  RelayRequest request = RelayRequest::post(fmt::format("/subscriptions/{}/use-reset-card", subscription_id));
  // The key is set once per call, so every retry inside remote_write_with_retry sends the same
  // key, while a new call to this function gets a new one.
  request.idempotency_key = "zelk-desktop-reset-card-" + new_uuid_v4();
  // The write and its retries run before the answer is read. A failure while reading the answer
  // therefore comes after the card is already spent.
  const RelayResponse response = remote_write_with_retry(relay, request);
  // The card is spent once the service says so, even if its answer then fails to read.
  return read_remote_subscription(parse_relay_envelope(response.status, response.body));
}

}  // namespace orvane
