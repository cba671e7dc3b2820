// A termination signal that comes while a program is being started: the program is already running
// (and has started a child of its own) when this process, not yet past the start, is asked to end.
// The signal waits until the start lets signals through again, and must then find the program's group
// to end with the process, as for any program started earlier.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/interposed/held_signals.h"
#include "base/program_runner.h"
#include "base/started_programs.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(TerminationWhileStartingTest, TheProgramsGroupEndsWithTheProcess) {
  testing::TempDir dir;
  const auto child_pid_file = dir / "child.pid";
  const std::string script = "sleep 300 & echo $! > '" + (dir / "child.tmp").string() + "'; mv '" +
                             (dir / "child.tmp").string() + "' '" + child_pid_file.string() + "'; exec sleep 300";
  // A copy of this process, with this thread alone, plays the application.
  const pid_t app = ::fork();
  if (app == 0) {
    end_started_programs_on_termination_signals();
    testing::before_signals_are_let_through([&] {
      testing::wait_for_pid_file(child_pid_file);
      ::kill(::getpid(), SIGTERM);
    });
    run_program({{"sh", "-c", script}, {}, 60s, 1000});
    ::_exit(3);
  }
  const auto child = testing::wait_for_pid_file(child_pid_file);
  int status = 0;
  while (::waitpid(app, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ASSERT_TRUE(child.has_value());
  const bool ended = testing::wait_until([&] { return testing::process_ended(*child); });
  if (!ended) ::kill(*child, SIGKILL);
  EXPECT_TRUE(ended) << "the program's child outlived the application";
}

}  // namespace
}  // namespace orvane
