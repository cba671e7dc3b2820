#pragma once
// The system keychain as the application uses it: passwords addressed by an account name under the
// application's one service name. The platform library provides the Secret Service implementation;
// tests use an in-memory one.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/secret_string.h"

namespace orvane {

// A failure of the keychain layer; what() is the layer's own text (never a secret).
class KeychainError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text reported for an entry that does not exist where one is required.
inline constexpr std::string_view kNoKeychainEntry = "钥匙串中没有这一项";

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual const std::string& service() const = 0;
  // The password, or none when the entry does not exist. Throws KeychainError on any other failure.
  virtual std::optional<SecretString> get_password(std::string_view account) = 0;
  // Creates or replaces the entry. Throws KeychainError.
  virtual void set_password(std::string_view account, std::string_view password) = 0;
  // True when an entry was removed, false when there was none. Throws KeychainError.
  virtual bool delete_password(std::string_view account) = 0;
};

// The service name from the build setting: trimmed of white space; blank gives "com.zelk.desktop".
std::string keychain_service_name(std::string_view setting);
// The service name of this build.
std::string app_keychain_service();

inline constexpr std::string_view kSessionAccount = "zelk-session";
inline constexpr std::string_view kBackupMasterKeyAccount = "backup-master-key";
// "connection:{id}".
std::string connection_secret_account(std::string_view connection_id);

// One account's entry; its operations pass KeychainError on for the caller to word.
class KeychainEntry {
 public:
  std::optional<SecretString> password() const { return keychain_->get_password(account_); }
  void set_password(std::string_view password) const { keychain_->set_password(account_, password); }
  bool remove() const { return keychain_->delete_password(account_); }
  const std::string& account() const { return account_; }

 private:
  friend KeychainEntry keychain_entry(Keychain& keychain, std::string_view account);
  KeychainEntry(Keychain& keychain, std::string account) : keychain_(&keychain), account_(std::move(account)) {}
  Keychain* keychain_;
  std::string account_;
};

// Throws AppError Message "无法访问系统钥匙串：{}" when no entry can be addressed by this account.
KeychainEntry keychain_entry(Keychain& keychain, std::string_view account);

}  // namespace orvane
