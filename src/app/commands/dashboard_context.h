#pragma once
// The dashboard's context over the application's shared state, and the snapshot the commands answer
// with, after which the menu-bar item is rebuilt.
#include "app/app_state.h"
#include "base/json.h"
#include "dashboard/build_dashboard_snapshot.h"

namespace orvane {

// Reads the quota source and hands the menu-bar display for `snapshot` to the shell.
void refresh_tray(AppState& state, const DashboardSnapshot& snapshot);
// The state's relay client, database, keychain, tool access and relay thread pool.
DashboardContext dashboard_context(AppState& state);
// build_dashboard_snapshot over the state, then the menu-bar item rebuilt from it; a failure of
// either fails the whole.
DashboardSnapshot build_snapshot_and_refresh_tray(AppState& state);
// build_snapshot_and_refresh_tray, in the page's form.
Json dashboard_snapshot_json(AppState& state);

}  // namespace orvane
