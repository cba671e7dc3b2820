#pragma once
// The login session of the running application, kept in step with the keychain entry "zelk-session".
//
// Readers copy the session (with its generation) under a shared lock and never wait on the keychain.
// Every change goes through one writer mutex: the keychain is written or cleared first, and only then
// is the in-memory session replaced and its generation increased. A token refresh replaces the session
// only when it is still the one the refresh started from (`replace_if_current`), so a refresh that
// finishes after a logout or a new login can neither sign the user in again nor overwrite the newer
// session, in memory or in the keychain.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "base/app_error.h"
#include "local_state/keychain.h"
#include "zelk_api/persisted_session.h"

namespace orvane {

inline constexpr std::string_view kSignInRequired = "请先登录账号";

class SessionStore {
 public:
  // With `persisted` false the keychain is never touched (and may be null).
  SessionStore(std::shared_ptr<Keychain> keychain, std::optional<PersistedSession> initial, bool persisted = true);

  struct Current {
    std::optional<PersistedSession> session;  // none when signed out
    uint64_t generation = 0;                  // changes with every replacement or removal
  };
  Current current() const;
  std::optional<PersistedSession> session() const { return current().session; }

  // Login: the keychain entry is written first ("无法保存登录凭证：{}"; the previous session stays),
  // then the session is replaced.
  void save(PersistedSession session);
  // Logout: the keychain entry is removed first (a missing entry counts as removed; otherwise
  // "无法删除登录凭证：{}" and the session stays), then the session is cleared.
  void remove();
  // Refresh or server change: persists and replaces only when the session is still that of
  // `generation`; false, with nothing written, when another change came first. A keychain failure
  // throws "无法保存登录凭证：{}" and leaves the session as it was.
  bool replace_if_current(uint64_t generation, PersistedSession replacement);

  std::optional<std::string> pending_two_factor_server() const;
  void set_pending_two_factor_server(std::optional<std::string> server);

  bool session_persisted() const { return persisted_; }

  // Token refreshes take turns: the request holding the turn is the only one exchanging a refresh
  // token, and the others find its outcome when their turn comes.
  std::unique_lock<std::mutex> take_refresh_turn() { return std::unique_lock<std::mutex>(refresh_turn_); }
  // Under the refresh turn: the failure a refresh with this token met once it had reached the service,
  // or none when this process has not sent it. A token the service has seen is never sent again.
  std::optional<AppError> spent_refresh_failure(const SecretString& refresh_token) const;
  void record_spent_refresh(const SecretString& refresh_token, const AppError& failure);

 private:
  void persist(const PersistedSession& session);
  void replace(std::optional<PersistedSession> session);

  std::shared_ptr<Keychain> keychain_;
  const bool persisted_;
  std::mutex writer_;  // held across a change, keychain I/O included; readers never take it
  mutable std::shared_mutex mutex_;
  std::optional<PersistedSession> session_;
  uint64_t generation_ = 0;
  std::optional<std::string> pending_two_factor_server_;
  std::mutex refresh_turn_;
  // SHA-256 of each refresh token whose refresh failed after reaching the service, with that failure.
  std::map<std::string, AppError> spent_refreshes_;
};

// Start-up: the session of the keychain entry "zelk-session", or none when the keychain is missing or
// fails, the entry does not exist, or its text is not a session. Nothing is reported.
std::optional<PersistedSession> restore_persisted_session(Keychain* keychain);
// The store that setup puts in the application state: restored session, persisted.
std::shared_ptr<SessionStore> restore_session_store(std::shared_ptr<Keychain> keychain);

struct AuthStatus {
  bool authenticated = false;
  std::optional<std::string> server_url;
  std::optional<AuthUser> user;
};
AuthStatus read_auth_status(const SessionStore& store);
// The session's server URL, or "请先登录账号" when signed out.
std::string require_session_server_url(const SessionStore& store);

}  // namespace orvane
