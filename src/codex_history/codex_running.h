#pragma once
// Whether the Codex App or the Codex CLI is running, asked of `pgrep` by exact process name.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/program_runner.h"

namespace orvane {

// Answers whether the Codex App or CLI runs; commands take one so that tests can decide.
using CodexRunningCheck = std::function<bool()>;

// How long `pgrep` may take before the check gives up on it.
inline constexpr std::chrono::milliseconds kRunningCheckTimeLimit{5000};

// True when `pgrep -x <name>` could be started, ended with status 0 and named a process that this
// process did not start (a program the app runs, such as the Codex CLI it asks for its version, and
// whatever that starts, is not the user's Codex). No shell is involved. A pgrep that cannot be started
// or fails counts as "not running"; one that has not ended within `time_limit` is killed and counts as
// "running", so that the command refuses. `program` is looked up in the search path unless it holds a
// slash.
bool process_name_running(std::string_view name, const std::string& program = "pgrep",
                          std::chrono::milliseconds time_limit = kRunningCheckTimeLimit);

// A running check already started: `pgrep` runs while the caller does other work, and its answer is
// waited for when asked, on the thread that started it. One dropped unanswered is killed and reaped.
class StartedRunningCheck {
 public:
  explicit StartedRunningCheck(StartedProgram pgrep) : pgrep_(std::move(pgrep)) {}
  // As process_name_running answers; asked once.
  bool answer();

 private:
  StartedProgram pgrep_;
};

// Starts the check of process_name_running.
StartedRunningCheck start_process_name_check(std::string_view name, const std::string& program = "pgrep",
                                             std::chrono::milliseconds time_limit = kRunningCheckTimeLimit);

// Starts the check of is_codex_running.
StartedRunningCheck start_codex_running_check();

// The desktop app's process is "Codex"; on Linux the CLI's native process is "codex", so both are asked,
// by one pgrep.
bool is_codex_running();

// Throws "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{action}" when the check says it runs.
void codex_running_error(const CodexRunningCheck& check, std::string_view action);

}  // namespace orvane
