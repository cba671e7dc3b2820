#pragma once
// The dashboard's context over the application's shared state.
#include "app/app_state.h"
#include "base/json.h"
#include "dashboard/build_dashboard_snapshot.h"

namespace orvane {

// The state's relay client, database, keychain, adapters, switch locks and relay thread pool.
DashboardContext dashboard_context(AppState& state);
// build_dashboard_snapshot over the state, in the page's form.
Json dashboard_snapshot_json(AppState& state);

}  // namespace orvane
