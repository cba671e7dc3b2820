#pragma once
// How code that reads or switches a tool reaches it: an adapter over the tool's configuration
// directory as it resolves at the call, and the tool's switch lock. The application builds one for
// its lifetime; tests build their own over temporary directories.
#include <functional>
#include <memory>

#include "local_state/provider.h"
#include "local_state/switch_lock.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

struct ToolAccess {
  std::function<std::unique_ptr<ProviderAdapter>(Provider)> make_adapter;
  // A switch and a configuration backup of the same tool never overlap; a tool's live state is read
  // and its active setting repaired while no switch of that tool is under way.
  std::function<SwitchLock&(Provider)> switch_lock;
};

}  // namespace orvane
