// A crash that comes while the allocator's lock is held: the crash handler may then not allocate (nor
// take any other lock), or the process hangs for good instead of dying. Here every allocation after
// the crash waits for ever; the handler must still write its line, end the programs the process
// started, remove its private copies, and let the process die by the signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/crash_log.h"
#include "base/interposed/held_allocator.h"
#include "base/program_runner.h"
#include "base/sqlite_private_copy.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CrashInAllocatorTest, TheCrashHandlerNeedsNoAllocator) {
  for (const bool on_a_named_thread : {false, true}) {
    SCOPED_TRACE(on_a_named_thread ? "on a named thread" : "on the main thread");
    testing::TempDir dir;
    const fs::path log = dir / "crash.log";
    const fs::path copies = dir / "copies";
    fs::create_directories(copies);
    testing::write_file(dir / "theirs.db", "a database with a key in it");
    const pid_t app = ::fork();
    if (app == 0) {
      crash_log::install(log);
      const SqlitePrivateCopy copy = SqlitePrivateCopy::make(dir / "theirs.db", copies);
      StartedProgram hung({testing::hanging_program_with_child(dir.path()), {}, 60s, 1000});
      testing::wait_for_program_family(dir.path());
      const auto crash = [] {
        testing::hold_allocator();
        ::raise(SIGSEGV);
      };
      if (on_a_named_thread) {
        std::thread([&] {
          pthread_setname_np(pthread_self(), "allocator-crash");
          crash();
        }).join();
      } else {
        crash();
      }
      ::_exit(3);
    }
    const testing::ProgramFamily family = testing::wait_for_program_family(dir.path());
    int status = 0;
    const bool died = testing::wait_until([&] { return ::waitpid(app, &status, WNOHANG) == app; });
    if (!died) {
      ::kill(app, SIGKILL);
      ::waitpid(app, &status, 0);
    }
    ASSERT_TRUE(died) << "the crash handler hung";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    const std::string text = testing::read_file(log);
    const std::string thread = on_a_named_thread ? "allocator-crash" : "main";
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00 panic captured; thread=)" +
                         thread + R"(; location=unknown\n)")))
        << text;
    EXPECT_TRUE(testing::program_family_ended(family));
    EXPECT_EQ(testing::names_in(copies), std::vector<std::string>{});
    testing::kill_program_family(family);
  }
}

}  // namespace
}  // namespace orvane
