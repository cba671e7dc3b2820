#include "base/interposed/held_signals.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <utility>

namespace orvane::testing {
namespace {

// Set by the test before the start it waits for; the process copy that runs it has one thread.
struct PendingHold {
  std::function<void()> hold;
  bool held_back = false;  // a call since arming held SIGTERM back
};

PendingHold& pending_hold() {
  static PendingHold instance;
  return instance;
}

using SignalMaskFunction = int (*)(int, const sigset_t*, sigset_t*);

// The definition this one stands in front of: the C library's, or a sanitizer's that wraps it.
SignalMaskFunction next_pthread_sigmask() {
  static const auto next = reinterpret_cast<SignalMaskFunction>(::dlsym(RTLD_NEXT, "pthread_sigmask"));
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace

void before_signals_are_let_through(std::function<void()> hold) {
  pending_hold() = PendingHold{std::move(hold), false};
}

}  // namespace orvane::testing

extern "C" int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  auto& pending = orvane::testing::pending_hold();
  if (pending.hold && how == SIG_SETMASK && set != nullptr) {
    if (sigismember(set, SIGTERM) == 1) {
      pending.held_back = true;
    } else if (pending.held_back) {
      std::exchange(pending.hold, nullptr)();
    }
  }
  return orvane::testing::next_pthread_sigmask()(how, set, old);
}
