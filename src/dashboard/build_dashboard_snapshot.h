#pragma once
// Gathers the dashboard from the relay service, the local store and the tools' live files, and on
// the way repairs local state to match them: each tool's active setting follows its live files,
// service-owned connections follow their key, stored endpoints follow the public settings.
#include <functional>
#include <memory>
#include <mutex>

#include "base/thread_pool.h"
#include "dashboard/dashboard_snapshot.h"
#include "local_state/database.h"
#include "local_state/keychain.h"
#include "provider_adapter/provider_adapter.h"
#include "zelk_api/relay_context.h"

namespace orvane {

struct DashboardContext {
  RelayContext relay;
  Database& db;
  Keychain& keychain;
  std::function<std::unique_ptr<ProviderAdapter>(Provider)> make_adapter;
  // The tools' switch locks: a tool's live state is read and its active setting repaired while no
  // switch of that tool is under way.
  std::function<std::mutex&(Provider)> switch_lock;
  // Lends threads to the snapshot's concurrent relay requests; the building thread runs whatever
  // the pool does not start.
  ThreadPool& relay_calls;
  // Rebuilds the menu-bar item from the finished snapshot; its failure fails the snapshot. Empty when
  // there is no menu-bar item.
  std::function<void(const DashboardSnapshot&)> refresh_tray;
};

// Only the endpoint, the profile, the group list and local failures fail the snapshot; any other
// relay source that fails becomes a data issue of its area.
DashboardSnapshot build_dashboard_snapshot(const DashboardContext& ctx);

}  // namespace orvane
