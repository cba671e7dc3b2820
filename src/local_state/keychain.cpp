/*
 * Derives the keychain service name and per-connection account names, and builds entries only
 * after checking both. `keychain_service_name` trims surrounding whitespace from the setting and
 * falls back to the application identifier when nothing else is left. For example, "
 * my.service\n" gives "my.service", and "   " gives the identifier.
 */
#include "local_state/keychain.h"

#include <fmt/format.h>

#include "base/app_error.h"
#include "local_state/identity.h"

namespace orvane {

std::string keychain_service_name(std::string_view setting) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = setting.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::string(identity::kAppIdentifier);
  const size_t last = setting.find_last_not_of(kSpace);
  // The length counts both ends: in " ab ", first is 1 and last is 2, so the substring is 2
  // characters long.
  return std::string(setting.substr(first, last - first + 1));
}

// The build's ORVANE_KEYCHAIN_SERVICE goes through the same trimming, so a blank value there uses
// the identifier.
std::string app_keychain_service() { return keychain_service_name(ORVANE_KEYCHAIN_SERVICE); }

std::string connection_secret_account(std::string_view connection_id) {
  return fmt::format("connection:{}", connection_id);
}

KeychainEntry keychain_entry(Keychain& keychain, std::string_view account) {
  // The Secret Service matches attributes as text: an empty or NUL-carrying name would address the
  // wrong item.
  if (account.empty() || account.find('\0') != std::string_view::npos) {
    throw message_error(fmt::format("无法访问系统钥匙串：{}", "账户名称无效"));
  }
  // A keychain with an empty service is rejected before any entry is created.
  if (keychain.service().empty()) {
    throw message_error(fmt::format("无法访问系统钥匙串：{}", "服务名称无效"));
  }
  return KeychainEntry(keychain, std::string(account));
}

}  // namespace orvane
