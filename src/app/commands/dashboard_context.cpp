#include "app/commands/dashboard_context.h"

#include "app/tray_actions.h"
#include "configuration/config_directories.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"

namespace orvane {

DashboardContext dashboard_context(AppState& state) {
  std::shared_ptr<ConfigDirectories> dirs = state.config_dirs;
  AdapterServices services = keychain_adapter_services(state.keychain);
  AppState* shared = &state;
  return DashboardContext{
      state.relay(),
      *state.db,
      *state.keychain,
      [dirs, services](Provider provider) { return make_provider_adapter(*dirs, provider, services); },
      [shared](Provider provider) -> std::mutex& { return shared->switch_lock(provider); },
      *state.relay_calls,
      [shared](const DashboardSnapshot& snapshot) { refresh_tray(*shared, snapshot); },
  };
}

Json dashboard_snapshot_json(AppState& state) { return dashboard_snapshot_to_json(build_dashboard_snapshot(dashboard_context(state))); }

}  // namespace orvane
