#pragma once
// The keychain over the Secret Service (libsecret): one item per account, found by the attributes
// `service` and `account`, so `secret-tool lookup service {service} account {account}` finds it too.
// Reads, writes and deletes match every item carrying those two attributes, whatever its schema; a
// write leaves exactly one (items another client left there are removed), and a read that still
// meets several prefers the one this keychain wrote.
// Every call gives up after a timeout, so a missing, locked or stuck Secret Service fails the call
// instead of hanging the application.
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "local_state/keychain.h"

namespace orvane::platform {

// Changes of one keychain item that have not finished yet. A change that timed out keeps running on its
// own thread; until it ends, a new change of the same item is refused, so a late write can never land
// on top of a newer one (two master keys, or a session brought back after a logout).
class InFlightWrites {
 public:
  using Ticket = std::shared_ptr<void>;
  // Marks the account as being changed until the ticket is released; throws KeychainError while an
  // earlier change of the same account is still running.
  static Ticket begin(const std::shared_ptr<InFlightWrites>& self, const std::string& account);

 private:
  std::mutex mutex_;
  std::set<std::string> accounts_;
};

class SecretServiceKeychain : public Keychain {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

  explicit SecretServiceKeychain(std::string service, std::chrono::milliseconds timeout = kDefaultTimeout);

  const std::string& service() const override { return service_; }
  std::optional<SecretString> get_password(std::string_view account) override;
  void set_password(std::string_view account, std::string_view password) override;
  bool delete_password(std::string_view account) override;

 private:
  std::string service_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<InFlightWrites> writes_ = std::make_shared<InFlightWrites>();
};

// The application's keychain: the Secret Service under this build's service name.
std::shared_ptr<Keychain> make_app_keychain();

}  // namespace orvane::platform
