/*
 * Implements SessionStore's two locks, plus restore at start-up and small read helpers. Readers
 * take only mutex_ through current(). save, remove and replace_if_current hold writer_ across
 * keychain I/O and call replace last, so the generation moves only after the keychain has been
 * changed. The spent-refresh map has no lock of its own and relies on the refresh turn for
 * exclusion.
 */
#include "zelk_api/session_store.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/sha256.h"

namespace orvane {

SessionStore::SessionStore(std::shared_ptr<Keychain> keychain, std::optional<PersistedSession> initial,
                           bool persisted)
    : keychain_(std::move(keychain)), persisted_(persisted), session_(std::move(initial)) {}

SessionStore::Current SessionStore::current() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return {session_, generation_};
}

namespace {

// Stores the session as the password of "zelk-session". Throws "无法保存登录凭证：{}" (or the keychain
// access error).
void persist_session(Keychain& keychain, const PersistedSession& session) {
  const KeychainEntry entry = keychain_entry(keychain, kSessionAccount);
  try {
    entry.set_password(serialize_persisted_session(session).reveal());
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法保存登录凭证：{}", e.what()));
  }
}

}  // namespace

void SessionStore::persist(const PersistedSession& session) {
  // A non-persisted store skips the keychain entirely. A persisted store without a keychain fails
  // with the same message format as a keychain write error.
  if (!persisted_) return;
  if (!keychain_) throw message_error(fmt::format("无法保存登录凭证：{}", "系统钥匙串不可用"));
  persist_session(*keychain_, session);
}

// This is the only place generation_ changes, and each call increases it, clearing included.
// Callers hold writer_ so that the keychain and memory change together.
void SessionStore::replace(std::optional<PersistedSession> session) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  session_ = std::move(session);
  ++generation_;
}

void SessionStore::save(PersistedSession session) {
  std::lock_guard<std::mutex> writer(writer_);
  persist(session);
  replace(std::move(session));
}

void SessionStore::remove() {
  std::lock_guard<std::mutex> writer(writer_);
  if (persisted_) {
    if (!keychain_) throw message_error(fmt::format("无法删除登录凭证：{}", "系统钥匙串不可用"));
    const KeychainEntry entry = keychain_entry(*keychain_, kSessionAccount);
    try {
      entry.remove();
    } catch (const KeychainError& e) {
      throw message_error(fmt::format("无法删除登录凭证：{}", e.what()));
    }
  }
  replace(std::nullopt);
}

bool SessionStore::replace_if_current(uint64_t generation, PersistedSession replacement) {
  std::lock_guard<std::mutex> writer(writer_);
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // No writer can run while writer_ is held, so the generation checked here stays valid through
    // persist and replace. Example: a refresh reads generation 4, a logout raises it to 5, and
    // replace_if_current(4, …) returns false without writing anything.
    if (generation != generation_) return false;
  }
  persist(replacement);
  replace(std::move(replacement));
  return true;
}

std::optional<AppError> SessionStore::spent_refresh_failure(const SecretString& refresh_token) const {
  // Entries are keyed by the SHA-256 hex of the token, so the raw refresh token is never stored as
  // a key.
  auto it = spent_refreshes_.find(sha256_hex(refresh_token.reveal()));
  if (it == spent_refreshes_.end()) return std::nullopt;
  return it->second;
}

void SessionStore::record_spent_refresh(const SecretString& refresh_token, const AppError& failure) {
  // insert_or_assign keeps only the latest failure for a token.
  spent_refreshes_.insert_or_assign(sha256_hex(refresh_token.reveal()), failure);
}

std::optional<std::string> SessionStore::pending_two_factor_server() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return pending_two_factor_server_;
}

void SessionStore::set_pending_two_factor_server(std::optional<std::string> server) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  pending_two_factor_server_ = std::move(server);
}

std::optional<PersistedSession> restore_persisted_session(Keychain* keychain) {
  if (keychain == nullptr) return std::nullopt;
  // Every std::exception, parse failures included, leads to a signed-out start.
  try {
    const std::optional<SecretString> text = keychain_entry(*keychain, kSessionAccount).password();
    if (!text) return std::nullopt;
    return parse_persisted_session(text->reveal());
  } catch (const std::exception&) {
    // Unreadable keychain or entry: the user is simply signed out.
    return std::nullopt;
  }
}

std::shared_ptr<SessionStore> restore_session_store(std::shared_ptr<Keychain> keychain) {
  std::optional<PersistedSession> restored = restore_persisted_session(keychain.get());
  return std::make_shared<SessionStore>(std::move(keychain), std::move(restored), true);
}

AuthStatus read_auth_status(const SessionStore& store) {
  AuthStatus status;
  if (std::optional<PersistedSession> session = store.session()) {
    status.authenticated = true;
    status.server_url = session->server_url;
    status.user = session->user;
  }
  return status;
}

std::string require_session_server_url(const SessionStore& store) {
  std::optional<PersistedSession> session = store.session();
  if (!session) throw message_error(kSignInRequired);
  return session->server_url;
}

}  // namespace orvane
