/*
 * Builds the test application state against the fake relay and offers helpers that store a
 * session, read it back and point discovery at the relay.
 */
#include "support/relay_test_state.h"

#include "local_state/database.h"
#include "local_state/keychain.h"
#include "zelk_api/endpoint_resolver.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane::testing {

RelayTestState::RelayTestState(size_t relay_workers)
    : relay("127.0.0.1", relay_workers), keychain(std::make_shared<MemoryKeychain>()), state(std::make_unique<AppState>()) {
  // Members are built in declaration order, so dir and relay exist before this body opens the
  // database and names the relay's base URL.
  state->app_data_dir = dir.path();
  state->db = Database::open(dir / "zelk-desktop.sqlite3");
  state->http_client = build_shared_http_client();
  state->keychain = keychain;
  state->session = std::make_shared<SessionStore>(keychain, std::nullopt, true);
  // The clock reads this->now at each call, so a test that changes now moves the resolver's time;
  // the object must stay where it was built.
  state->endpoint = std::make_shared<EndpointResolver>(relay.base_url(), [this] { return now; });
}

RelayTestState::~RelayTestState() = default;

PersistedSession RelayTestState::sign_in(std::string access_token, std::optional<std::string> refresh_token) {
  PersistedSession session;
  session.server_url = relay.base_url();
  session.access_token = SecretString(std::move(access_token));
  if (refresh_token) session.refresh_token = SecretString(std::move(*refresh_token));
  session.user = AuthUser{7, "ada", "ada@example.com"};
  state->session->save(session);
  return session;
}

std::optional<PersistedSession> RelayTestState::stored_session() const {
  auto text = keychain->stored(std::string(kSessionAccount));
  if (!text) return std::nullopt;
  // No keychain entry gives nullopt; an entry is parsed as persisted-session text.
  return parse_persisted_session(*text);
}

void RelayTestState::discover_self() {
  Json document = Json::object();
  document["control_plane_url"] = relay.base_url();
  document["schema_version"] = 1;
  // A new script replaces any earlier one for the discovery route.
  relay.on("GET", "/api/v1/desktop/discovery", {FakeReply::data(document)});
}

}  // namespace orvane::testing
