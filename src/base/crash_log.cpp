#include "base/crash_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "base/time_text.h"

namespace orvane::crash_log {

namespace fs = std::filesystem;

namespace {

// The fatal-signal handler writes its line with what is below, so none of it allocates or takes a
// lock: the signal may have come while this thread held the allocator's or the time zone's lock, and
// the handler would then wait for itself for ever instead of letting the process end.

fs::path previous_log_path(const fs::path& crash_log_path) {
  return crash_log_path.parent_path() / "crash.previous.log";
}

void rotate_crash_files(const char* crash_log_path, const char* previous_path) {
  struct stat info {};
  if (::stat(crash_log_path, &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((static_cast<uintmax_t>(info.st_size) >> 20) == 0) return;
  if (::unlink(previous_path) != 0 && errno == EISDIR) ::rmdir(previous_path);
  ::rename(crash_log_path, previous_path);
}

// The line's parts in their order, each handed to `put`.
template <typename Put>
void compose_crash_line(std::string_view time, std::string_view thread_name, std::string_view location, Put&& put) {
  put(time);
  put(" panic captured; thread=");
  put(thread_name);
  put("; location=");
  put(location);
  put("\n");
}

// Thread names are at most 15 bytes and a terminating zero.
using ThreadNameBuffer = char[16];

std::string_view name_of_this_thread(ThreadNameBuffer& name) {
  // On Linux the main thread's name is the process name, and threads started without a name
  // inherit it (cut to 15 bytes): those are "main" and "unnamed".
  if (::gettid() == ::getpid()) return "main";
  std::memset(name, 0, sizeof name);
  if (::prctl(PR_GET_NAME, name) != 0 || name[0] == '\0') return "unnamed";
  name[sizeof name - 1] = '\0';
  const size_t length = std::strlen(name);
  const size_t process_length = ::strnlen(program_invocation_short_name, sizeof name - 1);
  if (length == process_length && std::memcmp(name, program_invocation_short_name, length) == 0) return "unnamed";
  return std::string_view(name, length);
}

void write_crash_line(const char* crash_log_path, std::string_view location) {
  const int fd = ::open(crash_log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char time[kRfc3339UtcMaxSize];
  const size_t time_length =
      write_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()), time);
  ThreadNameBuffer name;
  const std::string_view thread_name = name_of_this_thread(name);
  // One write, so that lines of two crashing threads never mix; a longer line is cut.
  char line[4096];
  size_t length = 0;
  compose_crash_line(std::string_view(time, time_length), thread_name, location, [&](std::string_view part) {
    const size_t taken = std::min(part.size(), sizeof line - length);
    std::memcpy(line + length, part.data(), taken);
    length += taken;
  });
  [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
  ::close(fd);
}

}  // namespace

void rotate(const fs::path& crash_log_path) {
  rotate_crash_files(crash_log_path.c_str(), previous_log_path(crash_log_path).c_str());
}

std::string format_line(std::string_view time, std::string_view thread_name, std::string_view location) {
  std::string line;
  compose_crash_line(time, thread_name, location, [&](std::string_view part) { line.append(part); });
  return line;
}

std::string current_thread_name() {
  ThreadNameBuffer name;
  return std::string(name_of_this_thread(name));
}

void append(const fs::path& crash_log_path, std::string_view location) {
  rotate(crash_log_path);
  write_crash_line(crash_log_path.c_str(), location);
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
fs::path g_previous_path;  // made when the hook is installed: the signal handler allocates nothing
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
  if (!g_fatal_logged.exchange(true)) {
    rotate_crash_files(g_path.c_str(), g_previous_path.c_str());
    write_crash_line(g_path.c_str(), "unknown");
  }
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
    g_previous_path = previous_log_path(crash_log_path);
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
