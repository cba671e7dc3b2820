#include "codex_history/operation_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "codex_history/codex_running.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string busy_text(const std::function<void()>& run) { return testing::failure_of(run, "<no error>"); }

TEST(OperationLockTest, SecondHolderOfTheSameFamilyIsRefusedAtOnce) {
  testing::TempDir dir;
  auto history = acquire_history_migration_lock(dir.path());
  EXPECT_EQ(busy_text([&] { acquire_history_migration_lock(dir.path()); }), "已有会话迁移正在执行");
  // The other family is independent.
  auto storage = acquire_storage_lock(dir.path());
  EXPECT_EQ(busy_text([&] { acquire_storage_lock(dir.path()); }), "已有 Codex 存储管理操作正在执行");
  history.release();
  EXPECT_FALSE(fs::exists(dir / "tmp/zelk-history-migration.lock"));
  auto again = acquire_history_migration_lock(dir.path());
  EXPECT_TRUE(again.held());
}

TEST(OperationLockTest, StaleLockFileWithoutHolderDoesNotBlock) {
  testing::TempDir dir;
  testing::write_file(dir / "tmp/zelk-history-migration.lock", "");
  auto lock = acquire_history_migration_lock(dir.path());
  EXPECT_TRUE(lock.held());
}

TEST(OperationLockTest, LockIsNotInheritedByChildProcesses) {
  testing::TempDir dir;
  auto lock = acquire_history_migration_lock(dir.path());
  // Find the descriptor that holds the lock file and check its close-on-exec flag.
  bool found = false;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = fs::read_symlink(entry.path(), ec);
    if (ec || target != dir / "tmp/zelk-history-migration.lock") continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST(OperationLockTest, LockOnADeletedFileIsNotTakenForTheCurrentOne) {
  // A holder that releases deletes the file first; whoever locked the old file must start over on the
  // new one and so conflict with its holder instead of holding a second lock.
  testing::TempDir dir;
  const fs::path path = dir / "tmp/zelk-history-migration.lock";
  auto first = acquire_history_migration_lock(dir.path());
  const int stale = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  first.release();
  ASSERT_EQ(::flock(stale, LOCK_EX | LOCK_NB), 0);  // the old, unlinked file
  auto second = acquire_history_migration_lock(dir.path());
  EXPECT_TRUE(second.held());
  EXPECT_EQ(busy_text([&] { acquire_history_migration_lock(dir.path()); }), "已有会话迁移正在执行");
  ::close(stale);
}

TEST(CodexRunningTest, MissingPgrepMeansNotRunning) {
  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  ::setenv("PATH", "/nonexistent", 1);
  const bool running = process_name_running("Codex");
  ::setenv("PATH", old.c_str(), 1);
  EXPECT_FALSE(running);
}

TEST(CodexRunningTest, PgrepMatchesTheExactProcessName) {
  // The kernel keeps the first 15 bytes of this test program's name.
  EXPECT_TRUE(process_name_running("orvane_core_tes"));
  EXPECT_FALSE(process_name_running("orvane_core"));
}

TEST(CodexRunningTest, RunningCheckRefusesWithTheActionWord) {
  EXPECT_EQ(busy_text([] { codex_running_error([] { return true; }, "执行迁移"); }),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再执行迁移");
  EXPECT_EQ(busy_text([] { codex_running_error([] { return false; }, "恢复"); }), "<no error>");
}

TEST(CodexRunningTest, PgrepThatDoesNotEndInTimeIsKilledAndCountsAsRunning) {
  testing::TempDir dir;
  const fs::path program = dir / "slow-pgrep";
  testing::write_file(program, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(program.c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(process_name_running("Codex", program.string(), std::chrono::milliseconds(200)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(CodexRunningTest, ClosedStandardOutputDoesNotHideAMatch) {
  // pgrep prints what it finds; with this process's output closed that write must not end it by SIGPIPE.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(pipe_fds[1], STDOUT_FILENO);
  ::close(pipe_fds[1]);
  const bool running = process_name_running("orvane_core_tes");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(running);
}

}  // namespace
}  // namespace orvane
