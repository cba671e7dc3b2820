#include "codex_history/codex_running.h"

#include <sys/types.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/app_error.h"
#include "base/process_lineage.h"

namespace orvane {

namespace {

// A process that has ended but not yet been reaped (a zombie, or one being torn down) keeps its name
// in the process table: the Codex CLI our own session commands just ran can linger so for a moment,
// and it is not running. Only processes in these states count.
constexpr const char* kLiveStates = "R,S,D,T,t,W,P,I";

// What pgrep said: it names the processes that match, one pid a line. A process this one started (or
// one started by those) is passed over, also one that has ended since; any other means the name runs.
// Status 0 with no readable pid still counts, as pgrep's status says.
bool names_a_process_of_someone_else(const std::string& listed) {
  bool any_pid = false;
  size_t start = 0;
  while (start < listed.size()) {
    size_t end = listed.find('\n', start);
    if (end == std::string::npos) end = listed.size();
    const std::string line = listed.substr(start, end - start);
    start = end + 1;
    char* after = nullptr;
    const long pid = std::strtol(line.c_str(), &after, 10);
    if (line.empty() || after == line.c_str() || *after != '\0' || pid <= 0) continue;
    any_pid = true;
    if (process_lineage(static_cast<pid_t>(pid)) == ProcessLineage::Other) return true;
  }
  return !any_pid;
}

}  // namespace

StartedRunningCheck start_process_name_check(std::string_view name, const std::string& program,
                                             std::chrono::milliseconds time_limit) {
  return StartedRunningCheck(StartedProgram({{program, "-x", "-r", kLiveStates, std::string(name)}, {}, time_limit, 1 << 20}));
}

// The answer of a started check. One that has not ended by the deadline counts as running: the
// caller may hold a lock, so it refuses rather than risk writing while Codex runs.
bool StartedRunningCheck::answer() {
  const ProgramOutput output = pgrep_.finish();
  if (!output.started) return false;
  if (output.timed_out) return true;
  if (!output.exited || output.exit_status != 0) return false;
  return names_a_process_of_someone_else(output.standard_output);
}

bool process_name_running(std::string_view name, const std::string& program, std::chrono::milliseconds time_limit) {
  return start_process_name_check(name, program, time_limit).answer();
}

// pgrep -x matches the whole name against the pattern as one group, so one run (one pass over the
// process table) answers for both names.
StartedRunningCheck start_codex_running_check() { return start_process_name_check("Codex|codex"); }

bool is_codex_running() { return start_codex_running_check().answer(); }

void codex_running_error(const CodexRunningCheck& check, std::string_view action) {
  if (check && check()) {
    throw message_error(fmt::format("Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再{}", action));
  }
}

}  // namespace orvane
