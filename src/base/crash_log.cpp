#include "base/crash_log.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/process_end_steps.h"
#include "base/time_text.h"
#include "base/unique_fd.h"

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

namespace {

// Appends `text` to the line being composed in out[0, room), as much as fits; answers the new length.
size_t append_text(char* out, size_t room, size_t length, std::string_view text) {
  const size_t n = std::min(text.size(), room - length);
  std::memcpy(out + length, text.data(), n);
  return length + n;
}

// "{time} panic captured; thread={name}; location={location}\n" into out[0, room), cut to fit (the line
// feed always ends it). Allocates nothing.
size_t compose_line(char* out, size_t room, std::string_view time, std::string_view thread_name,
                    std::string_view location) {
  size_t length = append_text(out, room - 1, 0, time);
  length = append_text(out, room - 1, length, " panic captured; thread=");
  length = append_text(out, room - 1, length, thread_name);
  length = append_text(out, room - 1, length, "; location=");
  length = append_text(out, room - 1, length, location);
  out[length++] = '\n';
  return length;
}

// The process's own name as the kernel keeps it (15 bytes at most): the name a thread that was never
// named inherits. Taken when the hook is installed, so that a crash need not ask for it.
char g_process_name[16] = {0};
std::once_flag g_process_name_taken;

void remember_process_name() {
  std::call_once(g_process_name_taken,
                 [] { std::snprintf(g_process_name, sizeof g_process_name, "%s", program_invocation_short_name); });
}

// The current thread's name into `out` (16 bytes): "main", its own name, or "unnamed". Makes only
// system calls, so a signal handler may ask.
std::string_view thread_name_of_caller(char (&out)[16]) {
  if (::gettid() == ::getpid()) return "main";
  out[0] = '\0';
  if (::prctl(PR_GET_NAME, out, 0, 0, 0) != 0 || out[0] == '\0') return "unnamed";
  out[15] = '\0';
  if (std::strcmp(out, g_process_name) == 0) return "unnamed";
  return out;
}

// The whole of rotate and append for a log and its previous file given as C strings: only system
// calls a signal handler may make (no allocation, no lock, no time zone), so that a crash inside the
// allocator still leaves its line instead of hanging.
void append_line_signal_safe(const char* log_path, const char* previous_path, std::string_view location) {
  struct stat info {};
  if (::stat(log_path, &info) == 0 && (static_cast<uintmax_t>(info.st_size) >> 20) != 0) {
    ::unlink(previous_path);
    ::rename(log_path, previous_path);
  }
  const int fd = ::open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char time[kRfc3339UtcMaxBytes];
  const size_t time_length = write_rfc3339_utc(now.tv_sec, static_cast<uint32_t>(now.tv_nsec), time);
  char name[16];
  char line[1024];
  const size_t length = compose_line(line, sizeof line, std::string_view(time, time_length), thread_name_of_caller(name), location);
  size_t done = 0;
  while (done < length) {
    const ssize_t written = ::write(fd, line + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  ::close(fd);  // raw close: the crash handler runs this, where only system calls are safe
}

}  // namespace

std::string format_line(std::string_view time, std::string_view thread_name, std::string_view location) {
  std::string line(time.size() + thread_name.size() + location.size() + 64, '\0');
  line.resize(compose_line(line.data(), line.size(), time, thread_name, location));
  return line;
}

std::string current_thread_name() {
  // On Linux the main thread's name is the process name, and threads started without a name
  // inherit it: those are "main" and "unnamed".
  remember_process_name();
  char name[16];
  return std::string(thread_name_of_caller(name));
}

void append(const fs::path& crash_log_path, std::string_view location) {
  remember_process_name();
  const fs::path previous = crash_log_path.parent_path() / "crash.previous.log";
  append_line_signal_safe(crash_log_path.c_str(), previous.c_str(), location);
}

void append_note(const fs::path& crash_log_path, std::string_view text) {
  rotate(crash_log_path);
  const UniqueFd fd(::open(crash_log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd.valid()) return;
  std::string line = rfc3339_utc_now();
  line.push_back(' ');
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

namespace {
fs::path g_path;
// The log and its previous file as the crash handler uses them: C strings made at install time.
char g_log_path[PATH_MAX] = {0};
char g_previous_path[PATH_MAX] = {0};
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_actions[NSIG];
std::once_flag g_installed;
// Set once a fatal path wrote its line, so that abort() after terminate does not write a second one.
std::atomic<bool> g_fatal_logged{false};
// Set once the process end steps ran: a fault inside them must not start them over.
std::atomic<bool> g_end_steps_ran{false};
std::atomic<bool> g_installed_flag{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_terminate() {
  if (!g_fatal_logged.exchange(true)) append_line_signal_safe(g_log_path, g_previous_path, "unknown");
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// Only what a signal handler may do: the crash may have come inside the allocator or with a lock of
// the C library held, and the process must still die, its line written and what it started ended.
void on_fatal_signal(int signal_number) {
  if (!g_fatal_logged.exchange(true)) append_line_signal_safe(g_log_path, g_previous_path, "unknown");
  // The programs it started, and its private copies of another program's data, must not outlive it.
  if (!g_end_steps_ran.exchange(true)) run_process_end_steps();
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
    remember_process_name();
    const fs::path previous = crash_log_path.parent_path() / "crash.previous.log";
    std::snprintf(g_log_path, sizeof g_log_path, "%s", crash_log_path.c_str());
    std::snprintf(g_previous_path, sizeof g_previous_path, "%s", previous.c_str());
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
