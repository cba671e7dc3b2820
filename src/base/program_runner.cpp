#include "base/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/child_wait.h"
#include "base/sanitizer_build.h"
#include "base/started_programs.h"
#include "base/unique_fd.h"

extern char** environ;

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

// After the program has ended, what it wrote is already in the pipes; only something it left running
// can hold them open longer. That much time is given to such a straggler before it is killed.
constexpr std::chrono::milliseconds kOutputGraceAfterEnd{250};

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// This process's environment with the requested variables replaced or added, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& item) {
      return text.size() > item.first.size() && text.starts_with(item.first) && text[item.first.size()] == '=';
    });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The files to try for argv[0], in order: the name itself when it holds a slash, else the name in
// each folder of the search path (an empty entry being the working folder), as execvp looks.
std::vector<std::string> executable_candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* search = std::getenv("PATH");
  std::string_view rest = search != nullptr ? search : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    out.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + name);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

void keep(std::string& kept, const char* data, size_t size, size_t cap, bool& truncated) {
  const size_t room = cap - std::min(cap, kept.size());
  if (size > room) truncated = true;
  kept.append(data, std::min(room, size));
}

// Everything the new process needs, prepared before it exists: between its creation and the program's
// start it may share this process's memory, so it only makes system calls.
struct Launch {
  std::vector<std::string> files;
  std::vector<char*> argv;
  char** envp = nullptr;
  int stdio[3] = {-1, -1, -1};
  pid_t parent = 0;
  sigset_t caller_mask{};
  int error = 0;          // why no file could be started: set by the new process where it shares this memory
  int error_report = -1;  // else the pipe, closed by the program's start, it writes that error to
};

// Ends the new process when the program cannot be started, telling the waiting parent why.
[[noreturn]] void end_failed_launch(Launch& launch, int error) {
  launch.error = error;
  if (launch.error_report >= 0) {
    while (::write(launch.error_report, &error, sizeof error) < 0 && errno == EINTR) {
    }
  }
  ::_exit(127);
}

// Runs in the new process until the program replaces it.
int launch_in_child(void* argument) {
  Launch& launch = *static_cast<Launch*>(argument);
  // A handler of this process must not run here, and SIGPIPE is the program's default whatever this
  // process does with it.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    if (signal_number == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      ::sigaction(signal_number, &plain, nullptr);
    }
  }
  // Should this process end first, the program ends with it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != launch.parent) end_failed_launch(launch, ECHILD);
  // Its own process group, so that the time limit and the quit also end whatever it starts.
  ::setpgid(0, 0);
  int fds[3];
  for (int i = 0; i < 3; ++i) {
    // Out of the way of the numbers they are about to take.
    fds[i] = launch.stdio[i] < 3 ? ::fcntl(launch.stdio[i], F_DUPFD_CLOEXEC, 3) : launch.stdio[i];
    if (fds[i] < 0) end_failed_launch(launch, errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(fds[i], i) < 0) end_failed_launch(launch, errno);
  }
  ::sigprocmask(SIG_SETMASK, &launch.caller_mask, nullptr);
  bool denied = false;
  int error = ENOENT;
  for (const auto& file : launch.files) {
    ::execve(file.c_str(), launch.argv.data(), launch.envp);
    error = errno;
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV && error != ETIMEDOUT) {
      break;
    }
  }
  end_failed_launch(launch, denied && error != EACCES && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// The new process shares this one's memory until the program replaces it (this thread waits till
// then), which spares copying the page tables of a large process for every program it runs. The
// pid, or -1 and errno.
pid_t launch_sharing_memory(Launch& launch) {
  constexpr size_t kStackSize = 64 * 1024;
  const auto stack = std::make_unique<unsigned char[]>(kStackSize);
  return ::clone(launch_in_child, stack.get() + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
}

// A sanitizer's runtime takes any new process for a copy of this one and sets up its own state there;
// in a process sharing this memory that would overwrite this process's state and (the thread
// sanitizer's) table of signal handlers. So sanitizer builds start a real copy, and wait for the
// program's start on a pipe that the start closes and a failure writes its error to. The pid, or -1
// and errno.
pid_t launch_as_copy(Launch& launch) {
  UniqueFd report_read, report_write;
  if (!make_pipe(report_read, report_write)) return -1;
  // Out of the way of the standard streams' numbers, which the new process is about to fill.
  if (report_write.get() < 3) report_write.reset(::fcntl(report_write.get(), F_DUPFD_CLOEXEC, 3));
  if (!report_write.valid()) return -1;
  launch.error_report = report_write.get();
  const pid_t pid = ::fork();
  if (pid == 0) launch_in_child(&launch);
  const int fork_error = errno;
  report_write.reset();
  if (pid < 0) {
    errno = fork_error;
    return -1;
  }
  int error = 0;
  ssize_t n = 0;
  while ((n = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof error)) launch.error = error;
  return pid;
}

// Starts the program on the given standard streams. Returns 0 and the pid, or the errno of the
// failed start.
int start_child(const ProgramRequest& request, int in, int out, int err, pid_t& pid) {
  if (started_programs_ending()) return ECANCELED;
  Launch launch;
  launch.files = executable_candidates(request.argv[0]);
  for (const auto& arg : request.argv) launch.argv.push_back(const_cast<char*>(arg.c_str()));
  launch.argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  std::vector<char*> env;
  launch.envp = environ;
  if (!request.environment.empty()) {
    env_texts = child_environment(request.environment);
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    launch.envp = env.data();
  }
  launch.stdio[0] = in;
  launch.stdio[1] = out;
  launch.stdio[2] = err;
  launch.parent = ::getpid();

  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &launch.caller_mask);
  pid = kAddressSanitizerBuild || kThreadSanitizerBuild ? launch_as_copy(launch) : launch_sharing_memory(launch);
  const int launch_error = errno;
  // The group is noted while signals are still held back: a termination signal that came during the
  // start is handled once they are let through, and then finds the group to end (handled before, it
  // would end this process and leave the program's children running).
  const bool remembered = pid > 0 && launch.error == 0 && remember_started_group(pid);
  ::pthread_sigmask(SIG_SETMASK, &launch.caller_mask, nullptr);
  if (pid < 0) return launch_error;
  if (launch.error != 0) {
    reap_child(pid);
    return launch.error;
  }
  if (!remembered) {
    kill_and_reap(pid, true);
    return ECANCELED;
  }
  return 0;
}

// Reads both output streams together until both end, the program has ended and a short grace for
// its output has passed, or the deadline passes (then `timed_out`). True when the program has ended.
bool read_outputs(pid_t pid, int out, int err, Clock::time_point deadline, size_t max_output, ProgramOutput& output) {
  bool out_open = true;
  bool err_open = true;
  char buffer[8192];
  const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const int pidfd = process.get();
  bool ended = false;
  Clock::time_point stop = deadline;
  while (out_open || err_open) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop - Clock::now()).count();
    if (left <= 0) break;
    // Without a process descriptor the end is looked for every 50 ms.
    const int wait = pidfd >= 0 || ended ? static_cast<int>(std::min<long long>(left, 1'000'000))
                                         : static_cast<int>(std::min<long long>(left, 50));
    pollfd fds[3] = {{out_open ? out : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}, {ended ? -1 : pidfd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
        continue;
      }
      keep(i == 0 ? output.standard_output : output.standard_error, buffer, static_cast<size_t>(n), max_output,
           output.output_truncated);
    }
    if (!ended && (pidfd >= 0 ? fds[2].revents != 0 : await_child_end(pid, Clock::now()).state != ChildWait::State::Running)) {
      ended = true;
      stop = std::min(deadline, Clock::now() + kOutputGraceAfterEnd);
    }
  }
  if (!ended) ended = await_child_end(pid, Clock::now()).state != ChildWait::State::Running;
  if (!ended && (out_open || err_open)) output.timed_out = true;
  return ended;
}

// Waits for the program's end (woken by it, not by a timer); past the deadline the program and its
// process group are killed. Whatever it left running in its group is killed once it has ended, while
// its unreaped pid still names that group. Records how it ended.
void wait_for_end(pid_t pid, Clock::time_point deadline, ProgramOutput& output) {
  // A program may close its output and keep running: the time limit still holds.
  if (!output.timed_out && await_child_end(pid, deadline).state == ChildWait::State::Running) output.timed_out = true;
  ::kill(-pid, SIGKILL);
  if (output.timed_out) ::kill(pid, SIGKILL);
  forget_started_group(pid);
  const int status = reap_child(pid);
  if (!output.timed_out && WIFEXITED(status)) {
    output.exited = true;
    output.exit_status = WEXITSTATUS(status);
  }
}

}  // namespace

StartedProgram::StartedProgram(const ProgramRequest& request) : max_output_(request.max_output) {
  if (request.argv.empty()) return;
  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    start_error_ = errno;
    return;
  }
  // The program sees its input at end at once.
  in_write.reset();
  pid_t pid = -1;
  const int started = start_child(request, in_read.get(), out_write.get(), err_write.get(), pid);
  if (started != 0) {
    start_error_ = started;
    return;
  }
  // Only the program holds its ends now, so its output ends when it closes them.
  pid_ = pid;
  out_ = std::move(out_read);
  err_ = std::move(err_read);
  deadline_ = Clock::now() + request.time_limit;
}

StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : pid_(other.pid_),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      start_error_(other.start_error_),
      max_output_(other.max_output_),
      deadline_(other.deadline_) {
  other.pid_ = -1;
}

StartedProgram::~StartedProgram() {
  if (pid_ >= 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    forget_started_group(pid_);
    reap_child(pid_);
  }
  // The output streams' ends close after the program is reaped, as the members go.
}

ProgramOutput StartedProgram::finish() {
  ProgramOutput output;
  if (pid_ < 0) {
    output.start_error = start_error_;
    start_error_ = 0;
    return output;
  }
  output.started = true;
  const pid_t pid = pid_;
  pid_ = -1;
  read_outputs(pid, out_.get(), err_.get(), deadline_, max_output_, output);
  wait_for_end(pid, deadline_, output);
  out_.reset();
  err_.reset();
  return output;
}

ProgramOutput run_program(const ProgramRequest& request) { return StartedProgram(request).finish(); }

}  // namespace orvane
