#include "app/app_state.h"

#include "configuration/config_directories.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"

namespace orvane {

// The state outlives every context built from it, and its configuration directories and keychain
// are in place before the first command runs; both are read at each call, not captured here.
ToolAccess tool_access_of(AppState& state) {
  AppState* shared = &state;
  return ToolAccess{
      [shared](Provider provider) {
        return make_provider_adapter(*shared->config_dirs, provider, keychain_adapter_services(shared->keychain));
      },
      [shared](Provider provider) -> SwitchLock& { return shared->switch_lock(provider); },
  };
}

}  // namespace orvane
