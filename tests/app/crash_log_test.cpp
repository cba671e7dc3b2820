/*
 * Tests the crash log's size-based rotation, its append path and the line format. rotate moves a
 * log of at least 1 MiB (1,048,576 bytes) to crash.previous.log beside it and replaces any older
 * copy. It leaves smaller or missing logs alone. append rotates first, then writes one UTC-stamped
 * line with the thread name and the location.
 */
#include "app/crash_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(CrashLogTest, RotationAtExactlyOneMebibyte) {
  struct Case {
    size_t size;
    bool previous_existed;
    bool rotated;
  };
  // One byte under the limit stays in place. Exactly the limit rotates, and an existing "old"
  // previous file is replaced, so its size becomes the rotated one.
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
    // Naming the worker thread makes the line's thread= field checkable.
    pthread_setname_np(pthread_self(), "worker-7");
    crash_log::append(log, "src/app/x.cpp:12");
  }).join();
  const std::string line = testing::read_file(log);
  // Fractional seconds may be absent or have 3, 6 or 9 digits. The offset is always +00:00 and the
  // line ends in one newline.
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
