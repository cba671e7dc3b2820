#include "app/commands/dashboard_context.h"

#include "app/commands/dashboard_json.h"
#include "app/tray_actions.h"

namespace orvane {

DashboardContext dashboard_context(AppState& state) {
  return DashboardContext{state.relay(), *state.db, *state.keychain, state.tools, *state.relay_calls};
}

DashboardSnapshot build_snapshot_and_refresh_tray(AppState& state) {
  DashboardSnapshot snapshot = build_dashboard_snapshot(dashboard_context(state));
  refresh_tray(state, snapshot);
  return snapshot;
}

Json dashboard_snapshot_json(AppState& state) { return to_json(build_snapshot_and_refresh_tray(state)); }

}  // namespace orvane
