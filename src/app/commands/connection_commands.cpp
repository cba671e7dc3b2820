/*
 * Runs the page's connection changes, each inside a context built fresh for that call from the
 * shared state: a relay activation remote, the switching context built over it, and the state's
 * relay client. Create, update and delete answer with a new dashboard snapshot, which also
 * refreshes the menu-bar item. Enabling a server connection answers with that change's own result
 * instead.
 */
#include "app/commands/connection_commands.h"

#include "app/command_call.h"
#include "app/commands/dashboard_context.h"
#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "app/commands/switching_json.h"
#include "switching/connection_changes.h"

namespace orvane {

namespace {

// Runs `change` over the state's relay client and switching context.
template <typename Change>
auto with_connection_context(AppState& state, Change change) {
  // The remote and the switching context are locals of this call, so `change` must not keep the
  // context after it returns.
  RelayActivationRemote remote(state);
  const SwitchingContext switching = switching_context(state, remote);
  return change(ConnectionChangeContext{state.relay(), switching});
}

}  // namespace

Json create_connection_command(CommandCall& call) {
  AppState& state = call.state();
  const CreateConnectionInput input = call.arg("input", read_create_connection_input);
  // The value create_connection returns is dropped; the page sees the new connection through the
  // snapshot that follows.
  with_connection_context(state, [&](const ConnectionChangeContext& ctx) { return create_connection(ctx, input); });
  return dashboard_snapshot_json(state);
}

Json enable_server_connection_command(CommandCall& call) {
  AppState& state = call.state();
  const std::string id = call.text("candidateId");
  // Unlike the other three commands, this one builds no snapshot, so the menu-bar item is not
  // refreshed here.
  return to_json(with_connection_context(
      state, [&](const ConnectionChangeContext& ctx) { return enable_server_connection(ctx, id); }));
}

Json update_connection_command(CommandCall& call) {
  AppState& state = call.state();
  const UpdateConnectionInput input = call.arg("input", read_update_connection_input);
  with_connection_context(state, [&](const ConnectionChangeContext& ctx) { update_connection(ctx, input); });
  return dashboard_snapshot_json(state);
}

Json delete_connection_command(CommandCall& call) {
  AppState& state = call.state();
  const std::string id = call.text("connectionId");
  with_connection_context(state, [&](const ConnectionChangeContext& ctx) { delete_connection(ctx, id); });
  return dashboard_snapshot_json(state);
}

}  // namespace orvane
