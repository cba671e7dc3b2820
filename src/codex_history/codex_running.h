#pragma once
// Whether the Codex App or the Codex CLI is running, asked of `pgrep` by exact process name.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// Answers whether the Codex App or CLI runs; commands take one so that tests can decide.
using CodexRunningCheck = std::function<bool()>;

// How long `pgrep` may take before the check gives up on it.
inline constexpr std::chrono::milliseconds kRunningCheckTimeLimit{5000};

// True when `pgrep -x <name>` could be started and ended with status 0. No shell is involved; its
// output goes to /dev/null. A pgrep that cannot be started or fails counts as "not running"; one that
// has not ended within `time_limit` is killed and counts as "running", so that the command refuses.
// `program` is looked up in the search path unless it holds a slash.
bool process_name_running(std::string_view name, const std::string& program = "pgrep",
                          std::chrono::milliseconds time_limit = kRunningCheckTimeLimit);

// A running check already started: `pgrep` runs while the caller does other work, and its answer is
// waited for when asked. One dropped unanswered is killed and reaped.
class StartedRunningCheck {
 public:
  StartedRunningCheck(int pid, std::chrono::steady_clock::time_point deadline) : pid_(pid), deadline_(deadline) {}
  StartedRunningCheck(StartedRunningCheck&& other) noexcept : pid_(other.pid_), deadline_(other.deadline_) {
    other.pid_ = -1;
  }
  StartedRunningCheck& operator=(StartedRunningCheck&&) = delete;
  StartedRunningCheck(const StartedRunningCheck&) = delete;
  StartedRunningCheck& operator=(const StartedRunningCheck&) = delete;
  ~StartedRunningCheck();
  // As process_name_running answers; asked once.
  bool answer();

 private:
  int pid_;  // -1: not started, or answered
  std::chrono::steady_clock::time_point deadline_;
};

// Starts the check of is_codex_running.
StartedRunningCheck start_codex_running_check();

// The desktop app's process is "Codex"; on Linux the CLI's native process is "codex", so both are asked,
// by one pgrep.
bool is_codex_running();

// Throws "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{action}" when the check says it runs.
void codex_running_error(const CodexRunningCheck& check, std::string_view action);

}  // namespace orvane
