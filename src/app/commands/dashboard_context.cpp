/*
 * Builds the dashboard snapshot from the shared state, then hands the menu-bar display derived
 * from it to the shell. Every command that answers with a snapshot therefore also refreshes the
 * tray.
 */
#include "app/commands/dashboard_context.h"

#include "app/commands/dashboard_json.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "local_state/database.h"

namespace orvane {

void refresh_tray(AppState& state, const DashboardSnapshot& snapshot) {
  // The quota source comes from the saved app setting, or a default. The setting is read even when
  // no shell is attached; in that case only the tray update is skipped.
  const Provider source = tray_quota_source_or_default(state.db->get_app_setting(kTrayQuotaSourceSetting));
  if (state.shell) state.shell->apply_tray(tray_display(snapshot, source));
}

DashboardContext dashboard_context(AppState& state) {
  // Dereferences db, keychain and relay_calls, so all three must be set on the state.
  return DashboardContext{state.relay(), *state.db, *state.keychain, state.tools, *state.relay_calls};
}

DashboardSnapshot build_snapshot_and_refresh_tray(AppState& state) {
  DashboardSnapshot snapshot = build_dashboard_snapshot(dashboard_context(state));
  refresh_tray(state, snapshot);
  return snapshot;
}

Json dashboard_snapshot_json(AppState& state) { return to_json(build_snapshot_and_refresh_tray(state)); }

}  // namespace orvane
