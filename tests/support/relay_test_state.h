#pragma once
// An application state wired to a fake relay for tests of relay calls: the shared HTTP client, a
// database in a temporary directory, a persisted session store over an in-memory keychain, and an
// endpoint resolver whose discovery base is the fake relay and whose clock is `now`.
//
//   RelayTestState t;
//   t.sign_in("access", "refresh");
//   t.relay.on("GET", "/api/v1/groups/available", {FakeReply::data(Json::array())});
//   request_relay_data(*t.state, RelayRequest::get("/groups/available"));
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "support/fake_relay.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"
#include "zelk_api/persisted_session.h"

namespace orvane::testing {

struct RelayTestState {
  // `relay_workers`: connections the fake relay serves at once (see FakeRelay).
  explicit RelayTestState(size_t relay_workers = 8);
  ~RelayTestState();

  // Signs in to the fake relay (server_url = relay.base_url()) with these tokens, as a login would.
  PersistedSession sign_in(std::string access_token = "access-1",
                           std::optional<std::string> refresh_token = "refresh-1");
  // The session as stored in the keychain, or none.
  std::optional<PersistedSession> stored_session() const;
  // Scripts the first discovery address to name the fake relay itself as the service.
  void discover_self();

  TempDir dir;
  FakeRelay relay;
  std::shared_ptr<MemoryKeychain> keychain;
  int64_t now = 1'767'323'045;  // 2026-01-02T03:04:05+00:00
  std::unique_ptr<AppState> state;
};

}  // namespace orvane::testing
