#pragma once
// The page's form of the dashboard snapshot and of the records it carries: camelCase keys in a fixed
// order, every optional member written (null when empty).
#include "app/commands/switching_json.h"
#include "base/json.h"
#include "dashboard/dashboard_snapshot.h"
#include "local_state/connection_record.h"
#include "provider_adapter/provider_adapter.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/subscription_records.h"

namespace orvane {

// account, groups, connections, serverConnections, subscriptions, backups, providerStatuses, dataIssues,
// connectionReconciliations, unreadAnnouncementCount, serverUrl.
Json to_json(const DashboardSnapshot& snapshot);
// The record without its key id; kind and state as stored.
Json to_json(const ConnectionRecord& record);
// id, name, description, platform, subscriptionType, status.
Json to_json(const RemoteGroup& group);
Json to_json(const SubscriptionProgress& progress);
// used, limit, percentage, resetInSeconds.
Json to_json(const SubscriptionWindow& window);
// remaining, expiresAt.
Json to_json(const SubscriptionResetCardBatch& batch);

}  // namespace orvane
