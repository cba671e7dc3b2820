#pragma once
// An in-memory keychain for tests of logic above the keychain: entries in a map, failures on demand,
// and a hook that runs inside every read (to line up concurrent callers).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "local_state/keychain.h"

namespace orvane::testing {

class MemoryKeychain : public Keychain {
 public:
  explicit MemoryKeychain(std::string service = "com.zelk.desktop.test") : service_(std::move(service)) {}

  const std::string& service() const override { return service_; }
  std::optional<SecretString> get_password(std::string_view account) override;
  void set_password(std::string_view account, std::string_view password) override;
  bool delete_password(std::string_view account) override;

  // When set, the operation throws KeychainError with this text.
  std::optional<std::string> fail_reads;
  std::optional<std::string> fail_writes;
  std::optional<std::string> fail_deletes;
  // Called (outside the internal lock) at the start of every read.
  std::function<void()> on_read;

  // Direct access for arranging and checking.
  std::optional<std::string> stored(const std::string& account) const;
  size_t write_count() const;
  // The accounts that have an entry, in name order.
  std::vector<std::string> accounts() const;

 private:
  std::string service_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  size_t writes_ = 0;
};

}  // namespace orvane::testing
