#pragma once
// The keychain over the Secret Service (libsecret): one item per account, found by the attributes
// `service` and `account`, so `secret-tool lookup service {service} account {account}` finds it too.
// Reads, writes and deletes match every item carrying those two attributes, whatever its schema; a
// write leaves exactly one (items another client left there are removed), and a read that still
// meets several prefers the one this keychain wrote.
// Every call gives up after a timeout, so a missing, locked or stuck Secret Service fails the call
// instead of hanging the application.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "local_state/keychain.h"

namespace orvane::platform {

// Changes of one keychain item, one at a time in the order they began, so the later change is the one
// that stays. A change that timed out keeps running on its own thread; until it ends, every further
// change of the same item is refused, so a late write can never land on top of a newer one (two master
// keys, or a session brought back after a logout).
class InFlightWrites {
 public:
  class Holder;
  using Ticket = std::shared_ptr<Holder>;

  // Waits until every earlier change of the account has ended and marks the account as being changed
  // until the ticket is released. Throws KeychainError when an earlier change timed out and may still
  // be running, or when the earlier changes take longer than `wait`.
  static Ticket begin(const std::shared_ptr<InFlightWrites>& self, const std::string& account,
                      std::chrono::milliseconds wait);

  // The change of this ticket timed out and goes on by itself: later changes of its item are refused
  // until the ticket is released.
  static void abandon(const Ticket& ticket);

 private:
  struct Item {
    std::deque<uint64_t> queue;  // changes that began, the running one first
    bool abandoned = false;      // the running one timed out
  };
  void end(const std::string& account, uint64_t number);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Item> items_;
  uint64_t next_number_ = 0;
};

class InFlightWrites::Holder {
 public:
  Holder(std::shared_ptr<InFlightWrites> writes, std::string account, uint64_t number)
      : writes_(std::move(writes)), account_(std::move(account)), number_(number) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { writes_->end(account_, number_); }

 private:
  friend class InFlightWrites;
  std::shared_ptr<InFlightWrites> writes_;
  std::string account_;
  uint64_t number_;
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
