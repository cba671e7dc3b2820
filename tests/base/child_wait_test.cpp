#include "base/child_wait.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

extern char** environ;

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t start(std::string program, std::string argument) {
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

TEST(ChildWaitTest, AnEndIsSeenWhenItComesAndADeadlineIsKept) {
  // Ends long before the deadline: the wait returns with its status, not at the deadline.
  const pid_t quick = start("false", "ignored");
  const auto begun = Clock::now();
  const ChildWait ended = wait_for_child(quick, begun + 60s);
  EXPECT_LT(Clock::now() - begun, 30s);
  ASSERT_EQ(ended.state, ChildWait::State::Ended);
  EXPECT_TRUE(WIFEXITED(ended.status));
  EXPECT_EQ(WEXITSTATUS(ended.status), 1);

  // Still running at the deadline: left running and unreaped, then killed and reaped.
  const pid_t slow = start("sleep", "300");
  const ChildWait running = wait_for_child(slow, Clock::now() + 200ms);
  EXPECT_EQ(running.state, ChildWait::State::Running);
  const int status = kill_and_reap(slow, false);
  EXPECT_TRUE(WIFSIGNALED(status));

  // Not a child of this process.
  EXPECT_EQ(wait_for_child(1, Clock::now() + 100ms).state, ChildWait::State::Lost);
}

// The end is seen without reaping: the ended child keeps its pid (and its process group's id) until it
// is reaped, so that neither can name another process meanwhile.
TEST(ChildWaitTest, AnEndCanBeAwaitedWithoutReaping) {
  const pid_t slow = start("sleep", "300");
  EXPECT_EQ(await_child_end(slow, Clock::now() + 100ms).state, ChildWait::State::Running);
  ::kill(slow, SIGKILL);
  EXPECT_EQ(await_child_end(slow, Clock::now() + 60s).state, ChildWait::State::Ended);
  // Still there to be reaped, with its status.
  const int status = reap_child(slow);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(await_child_end(1, Clock::now() + 100ms).state, ChildWait::State::Lost);
}

}  // namespace
}  // namespace orvane
