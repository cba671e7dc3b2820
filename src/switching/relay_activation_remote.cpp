/*
 * Thin relay-service calls used by activation: resolving the service endpoint, fetching one API
 * key, reading the session's server URL and fetching public settings. Each one forwards to a free
 * function with the object's own state.
 */
#include "switching/relay_activation_remote.h"

#include <fmt/format.h>

#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/relay_envelope.h"
#include "zelk_api/relay_request.h"
#include "zelk_api/remote_api_keys.h"
#include "zelk_api/session_store.h"

namespace orvane {

void RelayActivationRemote::resolve_service_endpoint() { orvane::resolve_service_endpoint(state_, false); }

// GET /keys/{id} with the session's token: a 404 means the key is gone, whatever the body says.
std::optional<RemoteApiKey> RelayActivationRemote::fetch_remote_api_key(int64_t key_id) {
  const RelayResponse response = execute_authorized_request(state_, RelayRequest::get(fmt::format("/keys/{}", key_id)));
  // The status is checked before the body, so a 404 yields none even when its body would parse.
  if (response.status == 404) return std::nullopt;
  // Every other status goes, with its body, to the envelope parser, and the data it answers is
  // read as a key.
  return read_remote_api_key(parse_relay_envelope(response.status, response.body));
}

std::string RelayActivationRemote::require_session_server_url() {
  return orvane::require_session_server_url(*state_.session);
}

std::optional<std::string> RelayActivationRemote::fetch_public_settings() { return orvane::fetch_public_settings(state_); }

}  // namespace orvane
