#include "base/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_watch.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(CrashLogTest, RotationAtExactlyOneMebibyte) {
  struct Case {
    size_t size;
    bool previous_existed;
    bool rotated;
  };
  const Case cases[] = {
      {1'048'575, false, false},
      {1'048'576, false, true},
      {1'048'576, true, true},
      {2'000'000, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    testing::TempDir dir;
    const auto log = dir / "crash.log";
    const auto previous = dir / "crash.previous.log";
    testing::write_file(log, std::string(c.size, 'x'));
    if (c.previous_existed) testing::write_file(previous, "old");
    crash_log::rotate(log);
    if (c.rotated) {
      EXPECT_FALSE(std::filesystem::exists(log));
      EXPECT_EQ(std::filesystem::file_size(previous), c.size);
    } else {
      EXPECT_EQ(std::filesystem::file_size(log), c.size);
      EXPECT_FALSE(std::filesystem::exists(previous));
    }
  }
}

TEST(CrashLogTest, RotationOfAMissingLogDoesNothing) {
  testing::TempDir dir;
  crash_log::rotate(dir / "crash.log");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CrashLogTest, AppendRotatesFirstThenWritesOneLine) {
  testing::TempDir dir;
  const auto log = dir / "crash.log";
  testing::write_file(log, std::string(1'048'576, 'x'));
  std::thread([&] {
    pthread_setname_np(pthread_self(), "worker-7");
    crash_log::append(log, "src/app/x.cpp:12");
  }).join();
  const std::string line = testing::read_file(log);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00 panic captured; thread=worker-7; location=src/app/x\.cpp:12\n)")))
      << line;
  EXPECT_EQ(std::filesystem::file_size(dir / "crash.previous.log"), 1'048'576u);
}

TEST(CrashLogTest, LineFormat) {
  EXPECT_EQ(crash_log::format_line("2026-01-02T03:04:05+00:00", "unnamed", "unknown"),
            "2026-01-02T03:04:05+00:00 panic captured; thread=unnamed; location=unknown\n");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Death tests re-run the test body in a fresh process: both must agree on where the log is, so the
// first run publishes its directory in the environment and the re-run picks it up. The first run takes
// the variable back when it ends, so that a repeated run of the suite starts with a directory of its own.
class SharedLog {
 public:
  explicit SharedLog(const char* variable) : variable_(variable) {
    if (const char* existing = std::getenv(variable)) {
      path_ = existing;
      return;
    }
    owned_.emplace();
    path_ = *owned_ / "crash.log";
    setenv(variable, path_.c_str(), 1);
  }
  ~SharedLog() {
    if (owned_) unsetenv(variable_);
  }
  SharedLog(const SharedLog&) = delete;
  SharedLog& operator=(const SharedLog&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  const char* variable_;
  std::optional<testing::TempDir> owned_;
  std::filesystem::path path_;
};

TEST(CrashLogDeathTest, TerminateWritesOneLineThenTheProcessStillAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedLog shared("ORVANE_TEST_TERMINATE_LOG");
  const std::filesystem::path& log = shared.path();
  EXPECT_DEATH(
      {
        crash_log::install(log);
        std::thread([] {
          pthread_setname_np(pthread_self(), "worker-3");
          std::terminate();
        }).join();
      },
      "");
  const std::string text = testing::read_file(log);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ panic captured; thread=worker-3; location=unknown\n)"))) << text;
}

TEST(CrashLogDeathTest, AFatalSignalWritesOneLineThenThePreviousHandlerRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedLog shared("ORVANE_TEST_SIGNAL_LOG");
  const std::filesystem::path& log = shared.path();
  EXPECT_EXIT(
      {
        crash_log::install(log);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = testing::read_file(log);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ panic captured; thread=main; location=unknown\n)"))) << text;
}

// Deep enough to overflow any stack; the frame's array keeps the compiler from turning it into a loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurse_forever(int depth) {
  volatile char frame[1024];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return recurse_forever(depth + 1) + frame[(depth + 1) % sizeof frame];
}
#pragma GCC diagnostic pop

TEST(CrashLogDeathTest, AStackOverflowStillWritesItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedLog shared("ORVANE_TEST_OVERFLOW_LOG");
  const std::filesystem::path& log = shared.path();
  EXPECT_EXIT(
      {
        crash_log::install(log);
        recurse_forever(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = testing::read_file(log);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ panic captured; thread=main; location=unknown\n)"))) << text;
}

// Leaves a thread inside tzset for good, holding the C library's time-zone lock: TZ names a FIFO that
// is opened for writing (once the reader's open has begun) and never written. False when it could not.
bool hold_the_time_zone_lock(const std::filesystem::path& fifo) {
  std::filesystem::remove(fifo);
  if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
  ::setenv("TZ", (":" + fifo.string()).c_str(), 1);
  std::thread([] { ::tzset(); }).detach();
  return testing::wait_until([&] { return ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) >= 0; });
}

// A fatal signal that comes while the time-zone lock is held (or the allocator's: the handler takes
// neither) still writes its line and ends the process, where waiting for the lock would hang it. The
// alarm is the bound: a handler that waits dies by it instead.
TEST(CrashLogDeathTest, AFatalSignalWhileTheTimeZoneLockIsHeldStillWritesItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SharedLog shared("ORVANE_TEST_TIME_ZONE_LOG");
  const std::filesystem::path& log = shared.path();
  EXPECT_EXIT(
      {
        crash_log::install(log);
        if (!hold_the_time_zone_lock(log.parent_path() / "zone")) ::_exit(2);
        ::alarm(60);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = testing::read_file(log);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S+ panic captured; thread=main; location=unknown\n)"))) << text;
}

TEST(CrashLogTest, ThreadsNeverNamedAreUnnamed) {
  EXPECT_EQ(crash_log::current_thread_name(), "main");
  std::string name;
  std::thread([&] { name = crash_log::current_thread_name(); }).join();
  EXPECT_EQ(name, "unnamed");
}

}  // namespace
}  // namespace orvane
