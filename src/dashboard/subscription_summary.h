#pragma once
// What the dashboard makes of the account's subscriptions: the plan label of the account and one
// entry per active subscription with its quota progress.
#include <string>
#include <vector>

#include "zelk_api/subscription_records.h"

namespace orvane {

// The distinct group labels of the active subscriptions in byte order, joined with " · ";
// "无活跃订阅" when there is none.
std::string subscription_plan_label(const std::vector<RemoteSubscription>& subscriptions);

// One entry per subscription id in order of first appearance: the active subscriptions first, then
// the progress items whose subscription (listed, or carried by the item) is active; a later item
// replaces an entry in place.
std::vector<SubscriptionProgress> merge_subscription_progress(
    const std::vector<RemoteSubscription>& subscriptions,
    const std::vector<RemoteSubscriptionProgressEnvelope>& progress);

}  // namespace orvane
