#pragma once
// Waiting for a child process's end without polling: the kernel hands out a descriptor for the process
// that becomes readable the moment it ends, so a waiter wakes then, not at the next tick of a timer.
#include <sys/types.h>

#include <chrono>

namespace orvane {

struct ChildWait {
  enum class State {
    Ended,    // ended and reaped; `status` is its wait status
    Running,  // still running at the deadline, not reaped
    Lost,     // cannot be waited for (not a child of this process, or reaped elsewhere)
  };
  State state = State::Lost;
  int status = 0;
};

ChildWait wait_for_child(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Waits until the child has ended or the deadline passes, and leaves it unreaped: until it is reaped
// its pid, and so its process group's id, cannot be given to another process. `status` is not set.
ChildWait await_child_end(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Reaps a child, waiting for its end if need be; its wait status.
int reap_child(pid_t pid);

// Kills a child that is still running (with `group`, its process group too) and reaps it; its wait
// status.
int kill_and_reap(pid_t pid, bool group);

}  // namespace orvane
