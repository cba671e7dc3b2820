#pragma once
// A tool's switch lock, and the proof of holding it. A switch, a restore and a configuration backup of
// the same tool never overlap: their records of a change in progress are one per tool, and a backup
// must not capture files half-written by a switch. The functions that rely on that (every one that
// rewrites or captures a tool's files) take a `HeldSwitchLock`, which only taking the lock makes, so a
// caller cannot reach them without the lock; each checks that the proof is its tool's.
//
// A proof cannot be moved or copied: a proof that had given its lock away would still pass for one
// while the lock is free. One taken later than declared goes into a std::optional by `emplace(lock)`,
// several into fixed places (a PerProvider of them).
#include <mutex>
#include <stdexcept>

#include "local_state/provider.h"

namespace orvane {

class SwitchLock;

class HeldSwitchLock {
 public:
  // Waits for the lock; it is released when the proof goes.
  explicit HeldSwitchLock(SwitchLock& lock);
  HeldSwitchLock(HeldSwitchLock&&) = delete;
  HeldSwitchLock& operator=(HeldSwitchLock&&) = delete;
  HeldSwitchLock(const HeldSwitchLock&) = delete;
  HeldSwitchLock& operator=(const HeldSwitchLock&) = delete;

  // The tool whose lock this is.
  Provider provider() const { return provider_; }

  // For a function about to touch `provider`'s files: another tool's proof passed in its place is a
  // fault of the caller, stopped (std::logic_error) before anything is read or written.
  void require_for(Provider provider) const {
    if (provider != provider_) throw std::logic_error("the switch lock held is another tool's");
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Provider provider_;
};

class SwitchLock {
 public:
  explicit SwitchLock(Provider provider) : provider_(provider) {}
  SwitchLock(const SwitchLock&) = delete;
  SwitchLock& operator=(const SwitchLock&) = delete;

  // Waits for the lock; it is released when the proof goes (at the end of the full expression when the
  // proof is passed on as a temporary). The proof is made in place: `const HeldSwitchLock tool = lock.hold();`.
  [[nodiscard]] HeldSwitchLock hold() { return HeldSwitchLock(*this); }

  // For code that only has to keep a switch out for a while and calls nothing that needs the proof
  // (std::scoped_lock and the like).
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

  Provider provider() const { return provider_; }

 private:
  friend class HeldSwitchLock;
  std::mutex mutex_;
  Provider provider_;
};

inline HeldSwitchLock::HeldSwitchLock(SwitchLock& lock) : lock_(lock.mutex_), provider_(lock.provider_) {}

// One lock per tool.
class ToolSwitchLocks {
 public:
  SwitchLock& of(Provider provider) { return locks_[provider_index(provider)]; }

 private:
  PerProvider<SwitchLock> locks_{SwitchLock(Provider::Codex), SwitchLock(Provider::Claude), SwitchLock(Provider::Gemini)};
};

}  // namespace orvane
