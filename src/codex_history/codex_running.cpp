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
#include "base/child_wait.h"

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

// Starts `program -x -r <states> name`; its pid, or -1 when it cannot be started. A process that has
// ended but not yet been reaped (a zombie, or one being torn down) keeps its name in the process table:
// the Codex CLI our own session commands just ran can linger so for a moment, and it is not running.
pid_t start_process_name_check(std::string_view name, const std::string& program) {
  std::string program_name = program;
  std::string exact = "-x";
  std::string states_option = "-r";
  std::string live_states = "R,S,D,T,t,W,P,I";
  std::string pattern(name);
  char* argv[] = {program_name.data(), exact.data(), states_option.data(), live_states.data(), pattern.data(), nullptr};
  const QuietOutput output;
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), output.get(), nullptr, argv, environ) != 0) return -1;
  return pid;
}

// The answer of a started check: status 0 means the name runs. One that has not ended by the deadline
// is killed and counts as running: the caller may hold a lock, so it refuses rather than risk writing
// while Codex runs.
bool process_name_check_answer(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (pid < 0) return false;
  const ChildWait end = wait_for_child(pid, deadline);
  switch (end.state) {
    case ChildWait::State::Ended:
      return WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    case ChildWait::State::Running:
      kill_and_reap(pid, false);
      return true;
    case ChildWait::State::Lost:
      break;
  }
  return false;
}

}  // namespace

bool process_name_running(std::string_view name, const std::string& program, std::chrono::milliseconds time_limit) {
  const pid_t pid = start_process_name_check(name, program);
  return process_name_check_answer(pid, std::chrono::steady_clock::now() + time_limit);
}

StartedRunningCheck::~StartedRunningCheck() {
  if (pid_ >= 0) kill_and_reap(pid_, false);
}

bool StartedRunningCheck::answer() {
  const pid_t pid = pid_;
  pid_ = -1;
  return process_name_check_answer(pid, deadline_);
}

// pgrep -x matches the whole name against the pattern as one group, so one run (one pass over the
// process table) answers for both names.
StartedRunningCheck start_codex_running_check() {
  const pid_t pid = start_process_name_check("Codex|codex", "pgrep");
  return StartedRunningCheck(pid, std::chrono::steady_clock::now() + kRunningCheckTimeLimit);
}

bool is_codex_running() { return start_codex_running_check().answer(); }

void codex_running_error(const CodexRunningCheck& check, std::string_view action) {
  if (check && check()) {
    throw message_error(fmt::format("Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{}", action));
  }
}

}  // namespace orvane
