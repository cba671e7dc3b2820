/*
 * Turns a dashboard snapshot into the JSON object the page reads, with camel-case keys. Each list
 * goes through list_json with one converter per element: some converters come from the record
 * modules, and the candidate, issue and reconciliation converters are built here. The account
 * becomes a nested object, and the scalars go in directly.
 */
#include "dashboard/dashboard_snapshot.h"

namespace orvane {

namespace {

Json account_json(const AccountSummary& a) {
  Json out = Json::object();
  out["id"] = a.id;
  out["username"] = a.username;
  out["email"] = a.email;
  out["balance"] = a.balance;
  out["frozenBalance"] = a.frozen_balance;
  out["planLabel"] = a.plan_label;
  return out;
}

// The id is the "server:{key id}:{provider}" text built for the candidate, and the provider goes
// through provider_to_json.
Json candidate_json(const ServerConnectionCandidate& c) {
  Json out = Json::object();
  out["id"] = c.id;
  out["name"] = c.name;
  out["provider"] = provider_to_json(c.provider);
  out["groupId"] = c.group_id;
  out["groupName"] = c.group_name;
  out["groupPlatform"] = c.group_platform;
  out["apiEndpoint"] = c.api_endpoint;
  return out;
}

// Starts from an empty array and keeps the vector's order, so an empty list still appears as an
// empty array under its key.
template <typename T, typename ToJson>
Json list_json(const std::vector<T>& items, ToJson to_json) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

Json dashboard_snapshot_to_json(const DashboardSnapshot& s) {
  Json out = Json::object();
  out["account"] = account_json(s.account);
  out["groups"] = list_json(s.groups, group_summary_json);
  out["connections"] = list_json(s.connections, connection_record_to_json);
  out["serverConnections"] = list_json(s.server_connections, candidate_json);
  out["subscriptions"] = list_json(s.subscriptions, subscription_progress_json);
  out["backups"] = list_json(s.backups, backup_entry_to_json);
  out["providerStatuses"] = list_json(s.provider_statuses, provider_runtime_status_to_json);
  // Issues and reconciliations become small objects whose fields are named inline in camel case.
  out["dataIssues"] = list_json(s.data_issues, [](const DashboardDataIssue& issue) {
    Json item = Json::object();
    item["area"] = issue.area;
    item["message"] = issue.message;
    return item;
  });
  out["connectionReconciliations"] = list_json(s.connection_reconciliations, [](const ConnectionReconciliation& r) {
    Json item = Json::object();
    item["connectionId"] = r.connection_id;
    item["status"] = r.status;
    item["message"] = r.message;
    return item;
  });
  // Zero both when nothing is unread and when the announcements source failed. That failure shows
  // up only under dataIssues.
  out["unreadAnnouncementCount"] = s.unread_announcement_count;
  out["serverUrl"] = s.server_url;
  return out;
}

}  // namespace orvane
