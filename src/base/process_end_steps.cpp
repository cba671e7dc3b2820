#include "base/process_end_steps.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace orvane {

namespace {

// Fixed slots of lock-free atomics, so that a signal handler can read them; there are only a few
// kinds of thing to undo.
constexpr size_t kStepSlots = 8;
std::atomic<ProcessEndStep> end_steps[kStepSlots];

static_assert(std::atomic<ProcessEndStep>::is_always_lock_free, "the signal handler reads the slots");

void on_termination_signal(int signal_number) {
  const int saved = errno;
  run_process_end_steps();
  // The handler was reset to the default on entry: the signal raised again ends the process as it
  // would have without the handler, once this returns.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved;
}

}  // namespace

void add_process_end_step(ProcessEndStep step) {
  for (auto& slot : end_steps) {
    ProcessEndStep held = nullptr;
    if (slot.compare_exchange_strong(held, step) || held == step) return;
  }
}

void run_process_end_steps() {
  for (auto& slot : end_steps) {
    if (const ProcessEndStep step = slot.load()) step();
  }
}

void run_process_end_steps_on_termination_signals() {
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
