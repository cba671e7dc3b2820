#pragma once
// Gathers the dashboard from the relay service, the local store and the tools' live files, and on
// the way repairs local state to match them: each tool's active setting follows its live files,
// service-owned connections follow their key, stored endpoints follow the public settings.
#include "base/thread_pool.h"
#include "dashboard/dashboard_snapshot.h"
#include "local_state/database.h"
#include "local_state/keychain.h"
#include "provider_adapter/tool_access.h"
#include "zelk_api/relay_context.h"

namespace orvane {

struct DashboardContext {
  RelayContext relay;
  Database& db;
  Keychain& keychain;
  ToolAccess tools;
  // Lends threads to the snapshot's concurrent relay requests; the building thread runs whatever
  // the pool does not start.
  ThreadPool& relay_calls;
};

// Only the endpoint, the profile, the group list and local failures fail the snapshot; any other
// relay source that fails becomes a data issue of its area.
DashboardSnapshot build_dashboard_snapshot(const DashboardContext& ctx);

}  // namespace orvane
