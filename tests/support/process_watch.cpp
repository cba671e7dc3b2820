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
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat;
  try {
    stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::runtime_error&) {
    return true;  // gone between the two looks
  }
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

}  // namespace orvane::testing
