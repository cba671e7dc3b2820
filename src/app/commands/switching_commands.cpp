/*
 * Activates a stored connection. The connection id is read first, then a relay-backed remote on
 * the stack is passed, together with a switching context built from the shared state, to
 * activate_connection_inner.
 */
#include "app/commands/switching_commands.h"

#include "app/command_call.h"
#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "app/commands/switching_json.h"

namespace orvane {

Json activate_connection_command(CommandCall& call) {
  const std::string connection_id = call.text("connectionId");
  // The context keeps only a pointer to this remote, so the remote must outlive the activation
  // call, which it does as a local here.
  RelayActivationRemote remote(call.state());
  return to_json(activate_connection_inner(switching_context(call.state(), remote), connection_id));
}

}  // namespace orvane
