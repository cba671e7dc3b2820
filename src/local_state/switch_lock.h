#pragma once
// A tool's switch lock, and the proof of holding it. A switch, a restore and a configuration backup of
// the same tool never overlap: their records of a change in progress are one per tool, and a backup
// must not capture files half-written by a switch. The functions that rely on that take a
// `HeldSwitchLock`, which only `SwitchLock::hold` makes, so a caller cannot reach them without the lock,
// nor with another tool's.
#include <mutex>

#include "local_state/provider.h"

namespace orvane {

class SwitchLock;

class HeldSwitchLock {
 public:
  HeldSwitchLock(HeldSwitchLock&&) noexcept = default;
  HeldSwitchLock& operator=(HeldSwitchLock&&) = delete;
  HeldSwitchLock(const HeldSwitchLock&) = delete;
  HeldSwitchLock& operator=(const HeldSwitchLock&) = delete;

  // The tool whose lock this is.
  Provider provider() const { return provider_; }

 private:
  friend class SwitchLock;
  HeldSwitchLock(std::mutex& mutex, Provider provider) : lock_(mutex), provider_(provider) {}

  std::unique_lock<std::mutex> lock_;
  Provider provider_;
};

class SwitchLock {
 public:
  explicit SwitchLock(Provider provider) : provider_(provider) {}
  SwitchLock(const SwitchLock&) = delete;
  SwitchLock& operator=(const SwitchLock&) = delete;

  // Waits for the lock; it is released when the answer goes.
  [[nodiscard]] HeldSwitchLock hold() { return HeldSwitchLock(mutex_, provider_); }

  // For code that only has to keep a switch out for a while and calls nothing that needs the proof
  // (std::scoped_lock and the like).
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  Provider provider() const { return provider_; }

 private:
  std::mutex mutex_;
  Provider provider_;
};

// One lock per tool.
class ToolSwitchLocks {
 public:
  SwitchLock& of(Provider provider) { return locks_[provider_index(provider)]; }

 private:
  PerProvider<SwitchLock> locks_{SwitchLock(Provider::Codex), SwitchLock(Provider::Claude), SwitchLock(Provider::Gemini)};
};

}  // namespace orvane
