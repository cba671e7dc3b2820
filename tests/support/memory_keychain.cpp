/*
 * Implements the test keychain over a map guarded by one mutex; each operation checks its failure
 * switch before it touches the map.
 */
#include "support/memory_keychain.h"

namespace orvane::testing {

std::optional<SecretString> MemoryKeychain::get_password(std::string_view account) {
  // The hook runs before the lock, so one that blocks to line up concurrent readers does not hold
  // the others out of the map.
  if (on_read) on_read();
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_reads) throw KeychainError(*fail_reads);
  auto found = entries_.find(std::string(account));
  if (found == entries_.end()) return std::nullopt;
  return SecretString(found->second);
}

void MemoryKeychain::set_password(std::string_view account, std::string_view password) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_writes) throw KeychainError(*fail_writes);
  entries_[std::string(account)] = std::string(password);
  // Counts only writes that succeeded: a failing write throws before this.
  ++writes_;
}

bool MemoryKeychain::delete_password(std::string_view account) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail_deletes) throw KeychainError(*fail_deletes);
  // True only when an entry was there to remove.
  return entries_.erase(std::string(account)) > 0;
}

std::optional<std::string> MemoryKeychain::stored(const std::string& account) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(account);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

size_t MemoryKeychain::write_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

std::vector<std::string> MemoryKeychain::accounts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [account, password] : entries_) out.push_back(account);
  return out;
}

}  // namespace orvane::testing
