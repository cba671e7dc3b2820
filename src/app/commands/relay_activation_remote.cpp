/*
 * Implements the activation code's remote questions by forwarding each one to the relay-service
 * function of the same name. A relay context is built from the shared state on every call rather
 * than kept.
 */
#include "app/commands/relay_activation_remote.h"

#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/session_store.h"

namespace orvane {

// The false fills the same place as forceRefresh in get_desktop_endpoint_status_command, so no
// refresh is forced.
void RelayActivationRemote::resolve_service_endpoint() { orvane::resolve_service_endpoint(state_.relay(), false); }

std::optional<RemoteApiKey> RelayActivationRemote::fetch_remote_api_key(int64_t key_id) {
  return orvane::fetch_remote_api_key(state_.relay(), key_id);
}

// Reads the session directly rather than through relay(), so state_.session must be set before
// this is called.
std::string RelayActivationRemote::require_session_server_url() {
  return orvane::require_session_server_url(*state_.session);
}

std::optional<std::string> RelayActivationRemote::fetch_public_settings() { return orvane::fetch_public_settings(state_.relay()); }

}  // namespace orvane
