#include "codex_history/codex_running.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/app_error.h"

extern char** environ;

namespace orvane {

namespace {

// File actions that send the child's standard output and error to /dev/null: its output is not
// wanted, and a closed output of this process must not end it by SIGPIPE.
class QuietOutput {
 public:
  QuietOutput() {
    initialized_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = initialized_ &&
          posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
          posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  }
  ~QuietOutput() {
    if (initialized_) posix_spawn_file_actions_destroy(&actions_);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;
  const posix_spawn_file_actions_t* get() const { return ok_ ? &actions_ : nullptr; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool initialized_ = false;
  bool ok_ = false;
};

}  // namespace

bool process_name_running(std::string_view name, const std::string& program, std::chrono::milliseconds time_limit) {
  std::string program_name = program;
  std::string exact = "-x";
  std::string pattern(name);
  char* argv[] = {program_name.data(), exact.data(), pattern.data(), nullptr};
  const QuietOutput output;
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), output.get(), nullptr, argv, environ) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      // No answer in time: the caller holds the history lock, so stop waiting and refuse rather than
      // risk writing while Codex runs.
      ::kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return true;
    }
    ::usleep(10'000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool is_codex_running() { return process_name_running("Codex") || process_name_running("codex"); }

void codex_running_error(const CodexRunningCheck& check, std::string_view action) {
  if (check && check()) {
    throw message_error(fmt::format("Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{}", action));
  }
}

}  // namespace orvane
