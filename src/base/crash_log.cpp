#include "base/crash_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/time_text.h"

namespace orvane::crash_log {

namespace fs = std::filesystem;

void rotate(const fs::path& crash_log_path) {
  std::error_code ec;
  const auto size = fs::file_size(crash_log_path, ec);
  if (ec || (size >> 20) == 0) return;
  const fs::path previous = crash_log_path.parent_path() / "crash.previous.log";
  if (fs::exists(previous, ec)) fs::remove(previous, ec);
  fs::rename(crash_log_path, previous, ec);
}

std::string format_line(std::string_view time, std::string_view thread_name, std::string_view location) {
  std::string line;
  line.append(time).append(" panic captured; thread=").append(thread_name).append("; location=");
  line.append(location).push_back('\n');
  return line;
}

std::string current_thread_name() {
  // On Linux the main thread's name is the process name, and threads started without a name
  // inherit it: those are "main" and "unnamed".
  if (::gettid() == ::getpid()) return "main";
  char name[64] = {0};
  char process[64] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "unnamed";
  std::snprintf(process, 16, "%s", program_invocation_short_name);
  if (std::strcmp(name, process) == 0) return "unnamed";
  return name;
}

void append(const fs::path& crash_log_path, std::string_view location) {
  rotate(crash_log_path);
  const int fd = ::open(crash_log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string line = format_line(rfc3339_utc_now(), current_thread_name(), location);
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void append_note(const fs::path& crash_log_path, std::string_view text) {
  rotate(crash_log_path);
  const int fd = ::open(crash_log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string line = rfc3339_utc_now();
  line.push_back(' ');
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

namespace {
fs::path g_path;
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[NSIG];
std::once_flag g_installed;
// Set once a fatal path wrote its line, so that abort() after terminate does not write a second one.
std::atomic<bool> g_fatal_logged{false};
std::atomic<bool> g_installed_flag{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_terminate() {
  if (!g_fatal_logged.exchange(true)) append(g_path, "unknown");
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void on_fatal_signal(int signal_number) {
  // Best effort: the process is going down anyway; a line is worth more than strict signal safety.
  if (!g_fatal_logged.exchange(true)) append(g_path, "unknown");
  sigaction(signal_number, &g_previous_actions[signal_number], nullptr);
  raise(signal_number);
}
}  // namespace

std::optional<fs::path> installed_path() {
  if (!g_installed_flag.load()) return std::nullopt;
  return g_path;
}

void install(const fs::path& crash_log_path) {
  rotate(crash_log_path);
  std::call_once(g_installed, [&] {
    g_path = crash_log_path;
    g_installed_flag.store(true);
    g_previous_terminate = std::set_terminate(on_terminate);
    // A stack overflow leaves no stack for the handler: it runs on a stack of its own (for the
    // installing thread, the one that runs the main loop).
    static std::vector<char> alternate_stack(std::max<size_t>(SIGSTKSZ, 256 * 1024));
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    sigaltstack(&stack, nullptr);
    for (int signal_number : kFatalSignals) {
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_NODEFER | SA_ONSTACK;
      sigaction(signal_number, &action, &g_previous_actions[signal_number]);
    }
  });
}

}  // namespace orvane::crash_log
