#pragma once
// The one picture of account, connections and tools that the page draws.
#include <cstdint>
#include <string>
#include <vector>

#include "local_state/backup_entry.h"
#include "local_state/connection_record.h"
#include "provider_adapter/provider_adapter.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/subscription_records.h"

namespace orvane {

struct AccountSummary {
  int64_t id = 0;
  std::string username;
  std::string email;
  double balance = 0;
  double frozen_balance = 0;
  std::string plan_label;
};

// A key on the service that could be enabled as a new connection of one tool.
struct ServerConnectionCandidate {
  std::string id;  // "server:{key id}:{provider}"
  std::string name;
  Provider provider = Provider::Codex;
  int64_t group_id = 0;
  std::string group_name;
  std::string group_platform;
  std::string api_endpoint;
};

// A source that failed without failing the snapshot.
struct DashboardDataIssue {
  std::string area;
  std::string message;
};

struct ConnectionReconciliation {
  std::string connection_id;
  std::string status;
  std::string message;
};

struct DashboardSnapshot {
  AccountSummary account;
  std::vector<RemoteGroup> groups;
  std::vector<ConnectionRecord> connections;
  std::vector<ServerConnectionCandidate> server_connections;
  std::vector<SubscriptionProgress> subscriptions;
  std::vector<BackupEntry> backups;
  std::vector<ProviderRuntimeStatus> provider_statuses;
  std::vector<DashboardDataIssue> data_issues;
  std::vector<ConnectionReconciliation> connection_reconciliations;
  uint64_t unread_announcement_count = 0;
  std::string server_url;
};

}  // namespace orvane
