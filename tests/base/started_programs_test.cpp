#include "base/started_programs.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/crash_log.h"
#include "base/program_runner.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs `body` in a copy of this process holding only this thread; its pid. The copy's exit status is
// what `body` returns.
pid_t in_process_copy(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int wait_status_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void expect_family_ended(const testing::ProgramFamily& family) {
  ASSERT_GT(family.program, 0);
  ASSERT_GT(family.child, 0);
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(family.program); })) << "the program survived";
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(family.child); })) << "its child survived";
  testing::kill_program_family(family);
}

// The application ends on SIGTERM, SIGINT or SIGHUP as before, and a program it started, with what
// that program started, ends with it instead of running on in its own process group.
TEST(StartedProgramsTest, ATerminationSignalEndsTheProgramsAndThenTheProcess) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    testing::TempDir dir;
    const pid_t app = in_process_copy([&] {
      end_started_programs_on_termination_signals();
      run_program({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000});
      return 3;
    });
    const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
    ::kill(app, signal_number);
    const int status = wait_status_of(app);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    expect_family_ended(family);
  }
}

// Killed outright, the application cannot act: the kernel ends the program it was waiting for.
TEST(StartedProgramsTest, TheProgramEndsWhenTheApplicationIsKilled) {
  testing::TempDir dir;
  const pid_t app = in_process_copy([&] {
    run_program({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000});
    return 3;
  });
  const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
  ASSERT_GT(family.program, 0);
  ::kill(app, SIGKILL);
  wait_status_of(app);
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_ended(family.program); }))
      << "the program outlived the application";
  testing::kill_program_family(family);
}

// A crash cannot wait for the kernel: the program's leader gets its parent-death signal, but what the
// program started in its group would run on. The crash handler ends the groups, from inside the
// signal handler, before the process dies by the signal.
TEST(StartedProgramsTest, ACrashEndsTheProgramsWithWhatTheyStarted) {
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS}) {
    SCOPED_TRACE(signal_number);
    testing::TempDir dir;
    const pid_t app = in_process_copy([&] {
      crash_log::install(dir / "crash.log");
      run_program({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000});
      return 3;
    });
    const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
    ::kill(app, signal_number);
    const int status = wait_status_of(app);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // A bound for a kill to show on a busy machine; the three cases must fit the test's time limit.
    EXPECT_TRUE(testing::program_family_ended(family, 30s));
    testing::kill_program_family(family);
  }
}

// An orderly quit ends what is still running, the wait for it returns at once, and nothing starts
// after it.
TEST(StartedProgramsTest, QuittingEndsRunningProgramsAndRefusesNewOnes) {
  testing::TempDir dir;
  const pid_t app = in_process_copy([&] {
    ProgramOutput hung;
    std::thread waiter([&] { hung = run_program({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000}); });
    testing::wait_for_program_family(dir.path());
    end_started_programs();
    waiter.join();
    const ProgramOutput later = run_program({"true"});
    if (hung.timed_out || hung.exited) return 10;
    if (later.started || later.start_error != ECANCELED) return 11;
    return 0;
  });
  const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
  const int status = wait_status_of(app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_family_ended(family);
}

}  // namespace
}  // namespace orvane
