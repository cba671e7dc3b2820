/*
 * Page commands that preview and perform connection imports. Both build an ImportContext from the
 * shared state's relay context, database and keychain, plus a scan callback that runs
 * run_import_scan over the configuration directories whenever the import code calls it. A preview
 * answers with the rendered candidates, while an import answers with a fresh dashboard snapshot.
 */
#include "app/commands/import_commands.h"

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "app/commands/import_json.h"
#include "base/app_error.h"
#include "importing/connection_import.h"
#include "importing/import_scan.h"
#include "local_state/database.h"
#include "local_state/keychain.h"

namespace orvane {
namespace {

// Throws a message error before anything else is touched when the directory settings or the
// keychain are absent. The directories are copied as a shared_ptr into the scan lambda, so they
// stay alive for the callback even if the state's pointer changes.
ImportContext import_context(AppState& state, const RelayContext& relay) {
  if (!state.config_dirs) throw message_error("配置目录设置不可用");
  if (!state.keychain) throw message_error("无法访问系统钥匙串：系统钥匙串不可用");
  std::shared_ptr<ConfigDirectories> dirs = state.config_dirs;
  return ImportContext{relay, *state.db, *state.keychain, [dirs] { return run_import_scan(*dirs); }};
}

}  // namespace

Json preview_connection_imports_command(CommandCall& call) {
  AppState& state = call.state();
  const RelayContext relay = state.relay();
  return to_json(preview_connection_imports(import_context(state, relay)));
}

Json import_connection_candidate_command(CommandCall& call) {
  AppState& state = call.state();
  // The input is decoded before the context is built, so a malformed argument fails before the
  // directory and keychain checks run.
  const ImportConnectionInput input = call.arg("input", read_import_connection_input);
  const RelayContext relay = state.relay();
  import_connection_candidate(import_context(state, relay), input);
  return dashboard_snapshot_json(state);
}

}  // namespace orvane
