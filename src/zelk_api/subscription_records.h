#pragma once
// Subscriptions as the relay service reports them (active list and quota progress) and as the front
// end receives them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

struct RelayContext;

struct SubscriptionWindow {
  double used = 0;
  std::optional<double> limit;  // none: the service reports no limit
  double percentage = 0;
  std::optional<int64_t> reset_in_seconds;
};

struct SubscriptionResetCardBatch {
  int64_t remaining = 0;
  std::string expires_at;
};

struct RemoteSubscription {
  int64_t id = 0;
  int64_t group_id = 0;
  std::string status;
  std::optional<RemoteGroup> group;
  int64_t reset_card_count = 0;
  std::vector<SubscriptionResetCardBatch> reset_card_batches;
};

struct RemoteSubscriptionProgress {
  int64_t subscription_id = 0;
  std::optional<std::string> group_name;
  std::optional<SubscriptionWindow> daily;
  std::optional<SubscriptionWindow> weekly;
  std::optional<SubscriptionWindow> monthly;
  std::optional<std::string> expires_at;
  std::optional<int64_t> days_remaining;
};

// One element of the progress list: the progress itself, or (the nested shape) a subscription with
// its progress, in which case `subscription` is set.
struct RemoteSubscriptionProgressEnvelope {
  std::optional<RemoteSubscription> subscription;
  RemoteSubscriptionProgress progress;
};

// One subscription as the front end receives it in the dashboard.
struct SubscriptionProgress {
  int64_t subscription_id = 0;
  int64_t group_id = 0;
  std::string group_name;
  std::optional<SubscriptionWindow> daily;
  std::optional<SubscriptionWindow> weekly;
  std::optional<SubscriptionWindow> monthly;
  std::optional<std::string> expires_at;
  std::optional<int64_t> days_remaining;
  int64_t reset_card_count = 0;
  std::vector<SubscriptionResetCardBatch> reset_card_batches;
};

// Readers of an answer's data; an unreadable answer is an AppError Json.
RemoteSubscription read_remote_subscription(const Json& data);
std::vector<RemoteSubscription> read_remote_subscriptions(const Json& data);
std::vector<RemoteSubscriptionProgressEnvelope> read_subscription_progress_list(const Json& data);

// GET /subscriptions/active and GET /subscriptions/progress for the signed-in user.
std::vector<RemoteSubscription> fetch_active_subscriptions(const RelayContext& relay);
std::vector<RemoteSubscriptionProgressEnvelope> fetch_subscription_progress(const RelayContext& relay);
// Spends one reset card of the subscription (a retried write under a fresh idempotency key) and
// returns the subscription as the service reports it afterwards. An id below 1 fails with
// "订阅标识无效" before any request.
RemoteSubscription spend_subscription_reset_card(const RelayContext& relay, int64_t subscription_id);

}  // namespace orvane
