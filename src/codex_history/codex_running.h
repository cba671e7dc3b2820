#pragma once
// Whether the Codex App or the Codex CLI is running, asked of `pgrep` by exact process name.
#include <functional>
#include <string_view>

namespace orvane {

// Answers whether the Codex App or CLI runs; commands take one so that tests can decide.
using CodexRunningCheck = std::function<bool()>;

// True when `pgrep -x <name>` could be started and ended with status 0. No shell is involved; a pgrep
// that cannot be started or fails counts as "not running".
bool process_name_running(std::string_view name);

// The desktop app's process is "Codex"; on Linux the CLI's native process is "codex", so both are asked.
bool is_codex_running();

// Throws "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{action}" when the check says it runs.
void codex_running_error(const CodexRunningCheck& check, std::string_view action);

}  // namespace orvane
