#pragma once
// The one shared application state, built by setup and borrowed by every command. Each component is
// owned by the module that specifies it; this header only names them, so that modules can grow
// without touching each other.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "base/thread_pool.h"
#include "local_state/provider.h"
#include "provider_adapter/tool_access.h"
#include "zelk_api/relay_context.h"

namespace orvane {

class ConfigDirectories;   // configuration/config_directories.h
class Database;            // local_state/database.h
class HttpClient;          // zelk_api/http_client.h
class SessionStore;        // zelk_api/session_store.h: session, pending second factor, persisted flag
class EndpointResolver;    // zelk_api/endpoint_resolver.h: resolve lock and cache
class Keychain;            // local_state/keychain.h
class ShellServices;       // app/shell_services.h
struct CodexStorageContext;  // codex_storage/storage_inventory.h

struct AppState;
// Adapters over `config_dirs` as it resolves at each call, with the keychain's copies of connection
// keys, and the state's switch locks.
ToolAccess tool_access_of(AppState& state);

struct AppState {
  std::shared_ptr<ConfigDirectories> config_dirs;
  std::filesystem::path app_data_dir;
  std::shared_ptr<HttpClient> http_client;
  std::shared_ptr<SessionStore> session;
  std::shared_ptr<Database> db;
  // One switch lock per tool: a switch and a configuration backup of the same tool never overlap.
  ToolSwitchLocks provider_switch_locks;
  std::shared_ptr<EndpointResolver> endpoint;
  std::atomic<bool> update_required{false};
  // Spare threads for requests a command sends to the relay service side by side (the dashboard's
  // sources); the command's own thread runs whatever this pool does not start, so it never waits on it.
  std::shared_ptr<ThreadPool> relay_calls = std::make_shared<ThreadPool>("relay", 128);

  // Platform services the commands reach through the state.
  std::shared_ptr<Keychain> keychain;
  ShellServices* shell = nullptr;
  // Where the Codex storage commands look for a running Codex and for its program; empty means this
  // machine's (tests put in their own).
  std::function<CodexStorageContext(const AppState&)> codex_storage_context;

  SwitchLock& switch_lock(Provider provider) { return provider_switch_locks.of(provider); }

  // Built once with the state, for every context that reads or switches a tool.
  const ToolAccess tools = tool_access_of(*this);

  // The part of the state the relay client works with.
  RelayContext relay() { return {http_client, session, db, endpoint, update_required}; }
};

}  // namespace orvane
