/*
 * Reads, saves and removes a connection's API key in the keychain, under the account that
 * `connection_secret_account` builds from the connection id. Each call first gets its entry
 * through `keychain_entry`, which throws for an empty or NUL-carrying account or an empty service.
 * Any `KeychainError` from the entry becomes a message error that carries the keychain's own text.
 */
#include "local_state/connection_secrets.h"

#include <fmt/format.h>

#include "base/app_error.h"

namespace orvane {

SecretString load_connection_secret(Keychain& keychain, std::string_view connection_id) {
  const KeychainEntry entry = keychain_entry(keychain, connection_secret_account(connection_id));
  std::optional<SecretString> secret;
  try {
    secret = entry.password();
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法读取连接密钥：{}", e.what()));
  }
  // An entry that exists but yields no password is reported as a read failure, so callers never
  // get an empty key back.
  if (!secret) throw message_error(fmt::format("无法读取连接密钥：{}", kNoKeychainEntry));
  return std::move(*secret);
}

void save_connection_secret(Keychain& keychain, std::string_view connection_id, std::string_view secret) {
  const KeychainEntry entry = keychain_entry(keychain, connection_secret_account(connection_id));
  try {
    entry.set_password(secret);
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法保存连接密钥：{}", e.what()));
  }
}

void delete_connection_secret(Keychain& keychain, std::string_view connection_id) {
  const KeychainEntry entry = keychain_entry(keychain, connection_secret_account(connection_id));
  try {
    entry.remove();
  } catch (const KeychainError& e) {
    throw message_error(fmt::format("无法删除连接密钥：{}", e.what()));
  }
}

}  // namespace orvane
