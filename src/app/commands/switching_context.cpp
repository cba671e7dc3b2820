/*
 * Builds the backup and switching contexts from the shared application state. The backup context
 * holds raw pointers into the state and lambdas that resolve managed paths and switch locks when
 * called, so it is valid only while the state lives.
 */
#include "app/commands/switching_context.h"

#include "configuration/config_directories.h"
#include "local_state/database.h"
#include "provider_adapter/adapter_factory.h"

namespace orvane {

BackupContext backup_context(AppState& state) {
  BackupContext ctx;
  // Raw pointers; the state keeps ownership. Unlike the import and storage commands, this code
  // does not check config_dirs before dereferencing it, so it must be set.
  ctx.db = state.db.get();
  ctx.keychain = state.keychain.get();
  ctx.backups_dir = state.config_dirs->backups_dir();
  ctx.home_dir = state.config_dirs->home();
  std::shared_ptr<ConfigDirectories> dirs = state.config_dirs;
  ctx.managed_paths = [dirs](Provider provider) { return adapter_managed_paths(*dirs, provider); };
  // Captures the state by pointer, so each provider's lock is looked up at use time and the
  // returned reference is the state's own lock.
  AppState* shared = &state;
  ctx.switch_lock = [shared](Provider provider) -> SwitchLock& { return shared->switch_lock(provider); };
  return ctx;
}

SwitchingContext switching_context(AppState& state, ActivationRemote& remote) {
  SwitchingContext ctx;
  ctx.backups = backup_context(state);
  ctx.tools = state.tools;
  ctx.remote = &remote;
  return ctx;
}

}  // namespace orvane
