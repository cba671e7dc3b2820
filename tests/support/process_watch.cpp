/*
 * Polls process and file state for tests, with wait_until driving every wait at 10 ms steps up to
 * a deadline. Pids reach the test through files written and then renamed into place, read by
 * wait_for_pid_file; the family helpers pair the hanging program with those files.
 */
#include "support/process_watch.h"

#include <signal.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace orvane::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool process_ended(pid_t pid) {
  // ESRCH means no such process; any other failure, such as lacking permission, falls through to
  // /proc.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat;
  try {
    stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::runtime_error&) {
    return true;  // gone between the two looks
  }
  // The state letter follows ") " after the name, and the last ')' is searched because the name
  // itself may hold one; 'Z' is a process that ended and waits to be reaped.
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

std::optional<std::string> process_name(pid_t pid) {
  try {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (name.ends_with('\n')) name.pop_back();
    return name;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

std::optional<pid_t> wait_for_pid_file(const std::filesystem::path& file) {
  std::optional<pid_t> pid;
  wait_until([&] {
    std::string text;
    try {
      text = read_file(file);
    } catch (const std::runtime_error&) {
      return false;
    }
    // Without its line feed the file may still be half written, so the wait goes on.
    if (!text.ends_with('\n')) return false;
    pid = static_cast<pid_t>(std::stol(text));
    return true;
  });
  return pid;
}

pid_t start_outside(const std::vector<std::string>& argv) {
  // The shell starts it in the background and ends at once: the program is handed to the system's
  // reaper, away from this process.
  std::vector<std::string> shell = {"sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 & echo $!"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  const ProcessResult started = run_process(shell);
  if (started.exit_code != 0) throw std::runtime_error("cannot start " + argv.at(0));
  return static_cast<pid_t>(std::stol(started.output));
}

std::vector<std::string> hanging_program_with_child(const std::filesystem::path& dir) {
  const auto quoted = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
  // Each pid goes to a .tmp file renamed into place, so a reader never sees a partial number; exec
  // makes the program's pid that of the final sleep.
  const std::string script = "sleep 300 & echo $! > " + quoted("child.tmp") + "; mv " + quoted("child.tmp") + " " +
                             quoted("child.pid") + "; echo $$ > " + quoted("program.tmp") + "; mv " +
                             quoted("program.tmp") + " " + quoted("program.pid") + "; exec sleep 300";
  return {"sh", "-c", script};
}

ProgramFamily wait_for_program_family(const std::filesystem::path& dir) {
  ProgramFamily family;
  if (const auto pid = wait_for_pid_file(dir / "program.pid")) family.program = *pid;
  if (const auto pid = wait_for_pid_file(dir / "child.pid")) family.child = *pid;
  return family;
}

bool program_family_ended(const ProgramFamily& family, std::chrono::milliseconds limit) {
  // A missing pid gives false at once instead of waiting out the limit.
  if (family.program <= 0 || family.child <= 0) return false;
  return wait_until([&] { return process_ended(family.program) && process_ended(family.child); }, limit);
}

void kill_program_family(const ProgramFamily& family) {
  for (const pid_t pid : {family.program, family.child}) {
    // The pid > 0 check matters: kill with -1 would signal every process the caller may signal.
    if (pid > 0 && !process_ended(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace orvane::testing
