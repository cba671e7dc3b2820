#include "base/child_wait.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// Ended (reaped), Running, or Lost when waitpid refuses.
ChildWait reap_if_ended(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return {ChildWait::State::Ended, status};
    if (done == 0) return {ChildWait::State::Running, 0};
    if (errno != EINTR) return {ChildWait::State::Lost, 0};
  }
}

// Milliseconds until the deadline, rounded up so that a wait never ends just before it.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1'000'000));
}

// Ended (left unreaped), Running, or Lost when waitid refuses.
ChildWait::State ended_unreaped(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      return info.si_pid == 0 ? ChildWait::State::Running : ChildWait::State::Ended;
    }
    if (errno != EINTR) return ChildWait::State::Lost;
  }
}

}  // namespace

ChildWait await_child_end(pid_t pid, Clock::time_point deadline) {
  ChildWait::State now = ended_unreaped(pid);
  if (now != ChildWait::State::Running) return {now, 0};
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.valid()) {
    pollfd ended{pidfd.get(), POLLIN, 0};
    while (::poll(&ended, 1, milliseconds_left(deadline)) < 0 && errno == EINTR) {
    }
    return {ended_unreaped(pid), 0};
  }
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {ended_unreaped(pid), 0};
    ::usleep(static_cast<useconds_t>(std::min(pause, left).count()));
    now = ended_unreaped(pid);
    if (now != ChildWait::State::Running) return {now, 0};
    pause = std::min(pause * 2, std::chrono::microseconds(10'000));
  }
}

int reap_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ChildWait wait_for_child(pid_t pid, Clock::time_point deadline) {
  ChildWait now = reap_if_ended(pid);
  if (now.state != ChildWait::State::Running) return now;
  // The descriptor is taken while the child is not yet reaped, so it names this child even when the
  // child has ended meanwhile (and then is readable at once).
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.valid()) {
    pollfd ended{pidfd.get(), POLLIN, 0};
    while (::poll(&ended, 1, milliseconds_left(deadline)) < 0 && errno == EINTR) {
    }
    return reap_if_ended(pid);
  }
  // A kernel without process descriptors: short sleeps that grow, so that a quick child is seen
  // quickly and a slow one costs few wake-ups.
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return reap_if_ended(pid);
    ::usleep(static_cast<useconds_t>(std::min(pause, left).count()));
    now = reap_if_ended(pid);
    if (now.state != ChildWait::State::Running) return now;
    pause = std::min(pause * 2, std::chrono::microseconds(10'000));
  }
}

int kill_and_reap(pid_t pid, bool group) {
  if (group) ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  return reap_child(pid);
}

}  // namespace orvane
