/*
 * Converts the dashboard snapshot, and each record it carries, into the page's JSON, with one
 * to_json overload per type. The snapshot's overload calls the others and reaches its lists
 * through a template that maps each element with the overload that fits it. The overloads in the
 * anonymous namespace cover types that only this file converts. The public overloads are the ones
 * declared in the header. Optional members go through value_or_null, and a subscription window
 * that may be missing becomes null.
 */
#include "app/commands/dashboard_json.h"

#include <string>
#include <utility>
#include <vector>

#include "app/commands/json_values.h"
#include "app/commands/switching_json.h"

namespace orvane {

namespace {

Json to_json(const AccountSummary& account) {
  Json out = Json::object();
  out["id"] = account.id;
  out["username"] = account.username;
  out["email"] = account.email;
  out["balance"] = account.balance;
  out["frozenBalance"] = account.frozen_balance;
  out["planLabel"] = account.plan_label;
  return out;
}

Json to_json(const ServerConnectionCandidate& candidate) {
  Json out = Json::object();
  out["id"] = candidate.id;
  out["name"] = candidate.name;
  out["provider"] = provider_to_json(candidate.provider);
  out["groupId"] = candidate.group_id;
  out["groupName"] = candidate.group_name;
  out["groupPlatform"] = candidate.group_platform;
  out["apiEndpoint"] = candidate.api_endpoint;
  return out;
}

Json to_json(const DashboardDataIssue& issue) {
  Json out = Json::object();
  out["area"] = issue.area;
  out["message"] = issue.message;
  return out;
}

Json to_json(const ConnectionReconciliation& reconciliation) {
  Json out = Json::object();
  out["connectionId"] = reconciliation.connection_id;
  out["status"] = reconciliation.status;
  out["message"] = reconciliation.message;
  return out;
}

// A missing window is written as an explicit null, so the daily, weekly and monthly keys are
// always present in a subscription record.
Json to_json(const std::optional<SubscriptionWindow>& window) { return window ? to_json(*window) : Json(nullptr); }

// Maps each element with the overload for T, in vector order. An empty vector yields an empty
// array, not null.
template <typename T>
Json to_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

// Groups, connections, server connections, subscriptions, backups, provider statuses, data issues
// and reconciliations all pass through the vector template, so each list keeps the snapshot's own
// order.
Json to_json(const DashboardSnapshot& snapshot) {
  Json out = Json::object();
  out["account"] = to_json(snapshot.account);
  out["groups"] = to_json(snapshot.groups);
  out["connections"] = to_json(snapshot.connections);
  out["serverConnections"] = to_json(snapshot.server_connections);
  out["subscriptions"] = to_json(snapshot.subscriptions);
  out["backups"] = to_json(snapshot.backups);
  out["providerStatuses"] = to_json(snapshot.provider_statuses);
  out["dataIssues"] = to_json(snapshot.data_issues);
  out["connectionReconciliations"] = to_json(snapshot.connection_reconciliations);
  out["unreadAnnouncementCount"] = snapshot.unread_announcement_count;
  out["serverUrl"] = snapshot.server_url;
  return out;
}

// Provider, kind, state and ownership are written as text that the stored_* helpers take from the
// record. No key id is written.
Json to_json(const ConnectionRecord& record) {
  Json out = Json::object();
  out["id"] = record.id;
  out["name"] = record.name;
  out["provider"] = std::string(stored_provider_text(record));
  out["kind"] = std::string(stored_kind_text(record));
  out["groupId"] = value_or_null(record.group_id);
  out["groupName"] = record.group_name;
  out["groupPlatform"] = value_or_null(record.group_platform);
  out["apiEndpoint"] = record.api_endpoint;
  out["model"] = value_or_null(record.model);
  out["reasoningEffort"] = value_or_null(record.reasoning_effort);
  out["state"] = std::string(stored_state_text(record));
  out["officialAccountDetected"] = value_or_null(record.official_account_detected);
  out["createdAt"] = record.created_at;
  out["lastActivatedAt"] = value_or_null(record.last_activated_at);
  out["remoteKeyOwnership"] = std::string(stored_ownership_text(record));
  return out;
}

Json to_json(const RemoteGroup& group) {
  Json out = Json::object();
  out["id"] = group.id;
  out["name"] = group.name;
  out["description"] = value_or_null(group.description);
  out["platform"] = group.platform;
  out["subscriptionType"] = group.subscription_type;
  out["status"] = group.status;
  return out;
}

// Each of the three windows may be absent, and then appears as null. Reset card batches are listed
// in the order the progress record holds them.
Json to_json(const SubscriptionProgress& progress) {
  Json out = Json::object();
  out["subscriptionId"] = progress.subscription_id;
  out["groupId"] = progress.group_id;
  out["groupName"] = progress.group_name;
  out["daily"] = to_json(progress.daily);
  out["weekly"] = to_json(progress.weekly);
  out["monthly"] = to_json(progress.monthly);
  out["expiresAt"] = value_or_null(progress.expires_at);
  out["daysRemaining"] = value_or_null(progress.days_remaining);
  out["resetCardCount"] = progress.reset_card_count;
  out["resetCardBatches"] = to_json(progress.reset_card_batches);
  return out;
}

// limit and resetInSeconds may be null, while used and percentage are always written.
Json to_json(const SubscriptionWindow& window) {
  Json out = Json::object();
  out["used"] = window.used;
  out["limit"] = value_or_null(window.limit);
  out["percentage"] = window.percentage;
  out["resetInSeconds"] = value_or_null(window.reset_in_seconds);
  return out;
}

Json to_json(const SubscriptionResetCardBatch& batch) {
  Json out = Json::object();
  out["remaining"] = batch.remaining;
  out["expiresAt"] = batch.expires_at;
  return out;
}

}  // namespace orvane
