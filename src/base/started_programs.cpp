#include "base/started_programs.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace orvane {

namespace {

// Fixed slots of lock-free atomics, so that a signal handler can read them. A program that finds no
// free slot still runs; only the quit then misses its group (its parent-death signal still ends it).
constexpr size_t kSlots = 256;
std::atomic<pid_t> started_groups[kSlots];
std::atomic<bool> programs_ending{false};

static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the slots");

void on_termination_signal(int signal_number) {
  const int saved = errno;
  end_started_programs();
  // The handler was reset to the default on entry: the signal raised again ends the process as it
  // would have without the handler, once this returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved;
}

}  // namespace

bool remember_started_group(pid_t group) {
  for (auto& slot : started_groups) {
    pid_t free_slot = 0;
    if (slot.compare_exchange_strong(free_slot, group)) break;
  }
  // Checked after the group is in place: an ending that comes between finds it there, and one that
  // came before is seen here.
  if (programs_ending.load()) {
    forget_started_group(group);
    return false;
  }
  return true;
}

void forget_started_group(pid_t group) {
  for (auto& slot : started_groups) {
    pid_t held = group;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

void end_started_programs() {
  programs_ending.store(true);
  for (auto& slot : started_groups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
}

bool started_programs_ending() { return programs_ending.load(); }

void end_started_programs_on_termination_signals() {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = on_termination_signal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(signal_number, &handler, nullptr);
  }
}

}  // namespace orvane
