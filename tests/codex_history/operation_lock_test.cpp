#include "codex_history/operation_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "codex_history/codex_running.h"
#include "support/failure_text.h"
#include "support/process_watch.h"
#include "support/temp_dir.h"

extern char** environ;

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

// One pgrep answers for both names: the desktop app's "Codex" and the command-line program's "codex",
// each started by the user, not by this process.
TEST(CodexRunningTest, OneCheckSeesTheAppAndTheCommandLineProgram) {
  testing::TempDir dir;
  for (const char* name : {"Codex", "codex"}) {
    SCOPED_TRACE(name);
    const fs::path program = dir / name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    ::chmod(program.c_str(), 0755);
    const pid_t pid = testing::start_outside({program.string(), "300"});
    // The name is the program's once it has been executed; until then the check may miss it.
    const bool seen = testing::wait_until([] { return is_codex_running(); });
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(seen);
  }
}

// A program this process started, and what that program started, is not the user's: the Codex CLI
// that the storage scan asks for its version must not make the same scan say that Codex runs. The
// same program started by someone else does count.
TEST(CodexRunningTest, ProgramsThisProcessStartedDoNotCount) {
  testing::TempDir dir;
  // A name of its own, so that no other test's program can answer for it.
  const std::string name = "orvown" + std::to_string(::getpid() % 100000);
  const fs::path program = dir / name;
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  ::chmod(program.c_str(), 0755);

  std::string path = program.string();
  std::string seconds = "300";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ), 0);
  // A grandchild: started by a shell this process started.
  std::string shell = "sh";
  std::string dash_c = "-c";
  std::string script = "\"$0\" 300 & echo $! > '" + (dir / "grandchild.pid").string() + "'; wait";
  char* shell_argv[] = {shell.data(), dash_c.data(), script.data(), path.data(), nullptr};
  pid_t shell_pid = -1;
  ASSERT_EQ(::posix_spawnp(&shell_pid, "sh", nullptr, nullptr, shell_argv, environ), 0);
  const auto grandchild = testing::wait_for_pid_file(dir / "grandchild.pid");
  ASSERT_TRUE(grandchild.has_value());
  ASSERT_TRUE(testing::wait_until([&] {
    return testing::process_name(child) == name && testing::process_name(*grandchild) == name;
  }));

  EXPECT_FALSE(process_name_running(name));

  const pid_t outside = testing::start_outside({program.string(), "300"});
  EXPECT_TRUE(testing::wait_until([&] { return process_name_running(name); }));
  ::kill(outside, SIGKILL);
  ::kill(*grandchild, SIGKILL);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::waitpid(shell_pid, nullptr, 0);
}

// A program that has ended but is not yet reaped keeps its name in the process table; it does not run.
TEST(CodexRunningTest, AnEndedProgramNotYetReapedDoesNotCount) {
  testing::TempDir dir;
  // A name of its own, so that no other test's program can answer for it.
  const std::string name = "orvzmb" + std::to_string(::getpid() % 100000);
  const fs::path program = dir / name;
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  ::chmod(program.c_str(), 0755);
  std::string path = program.string();
  std::string seconds = "0";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  // Not reaped: once it has ended it stays in the table as a zombie under its own name.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_name_running(name));
  ::waitpid(pid, nullptr, 0);
}

// A check that hangs is killed at its deadline, counts as running and is not left behind.
TEST(CodexRunningTest, AHungCheckIsKilledAndReapedAtItsDeadline) {
  testing::TempDir dir;
  const fs::path hung = dir / "hung-pgrep";
  testing::write_file(hung, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/hung.pid\"\nexec sleep 300\n");
  ::chmod(hung.c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(process_name_running("Codex", hung.string(), std::chrono::milliseconds(1000)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // On a busy machine it may not have got as far as writing its pid.
  const std::string pid = fs::exists(dir / "hung.pid") ? testing::read_file(dir / "hung.pid") : "";
  if (pid.ends_with('\n')) {
    EXPECT_TRUE(::kill(std::stoi(pid), 0) != 0 && errno == ESRCH);
  }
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
