#pragma once
// The keychain over the Secret Service (libsecret): one item per account, found by the attributes
// `service` and `account`, so `secret-tool lookup service {service} account {account}` finds it too.
// Every call gives up after a timeout, so a missing, locked or stuck Secret Service fails the call
// instead of hanging the application.
#include <chrono>
#include <memory>
#include <string>

#include "app/keychain.h"

namespace orvane::platform {

class SecretServiceKeychain : public Keychain {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

  explicit SecretServiceKeychain(std::string service, std::chrono::milliseconds timeout = kDefaultTimeout);

  const std::string& service() const override { return service_; }
  std::optional<std::string> get_password(std::string_view account) override;
  void set_password(std::string_view account, std::string_view password) override;
  bool delete_password(std::string_view account) override;

 private:
  std::string service_;
  std::chrono::milliseconds timeout_;
};

// The application's keychain: the Secret Service under this build's service name.
std::shared_ptr<Keychain> make_app_keychain();

}  // namespace orvane::platform
