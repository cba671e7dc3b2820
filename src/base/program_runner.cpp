#include "base/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/child_wait.h"

extern char** environ;

namespace orvane {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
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

void keep(std::string& kept, const char* data, size_t size, size_t cap, bool& truncated) {
  const size_t room = cap - std::min(cap, kept.size());
  if (size > room) truncated = true;
  kept.append(data, std::min(room, size));
}

// The three standard streams of the program: its end of each is given to it at the start, ours stay.
struct Pipes {
  Fd in_read, in_write, out_read, out_write, err_read, err_write;
};

// Starts the program on the pipes' far ends, in a process group of its own, with SIGPIPE at its default.
// Returns 0 and the pid, or the errno of the failed start.
int spawn_program(const ProgramRequest& request, const Pipes& pipes, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipes.in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, pipes.out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, pipes.err_write.get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that the time limit also ends whatever it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& arg : request.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_texts;
  std::vector<char*> env;
  char** envp = environ;
  if (!request.environment.empty()) {
    env_texts = child_environment(request.environment);
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    envp = env.data();
  }

  const bool search = request.argv[0].find('/') == std::string::npos;
  const int spawned = search ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp)
                             : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

// Reads both output streams together until both end or the deadline passes (then `timed_out`).
void read_outputs(const Pipes& pipes, std::chrono::steady_clock::time_point deadline, size_t max_output,
                  ProgramOutput& output) {
  bool out_open = true;
  bool err_open = true;
  char buffer[8192];
  while (out_open || err_open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      output.timed_out = true;
      return;
    }
    pollfd fds[2] = {{out_open ? pipes.out_read.get() : -1, POLLIN, 0}, {err_open ? pipes.err_read.get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      output.timed_out = true;
      return;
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
  }
}

// Waits for the program's end (woken by it, not by a timer); past the deadline (or once it has passed
// while reading) the program and its process group are killed. Records how it ended.
void wait_for_end(pid_t pid, std::chrono::steady_clock::time_point deadline, ProgramOutput& output) {
  // A program may close its output and keep running: the time limit still holds.
  int status = 0;
  if (!output.timed_out) {
    const ChildWait end = wait_for_child(pid, deadline);
    if (end.state == ChildWait::State::Running) output.timed_out = true;
    status = end.status;
  }
  if (output.timed_out) status = kill_and_reap(pid, true);
  if (!output.timed_out && WIFEXITED(status)) {
    output.exited = true;
    output.exit_status = WEXITSTATUS(status);
  }
}

}  // namespace

ProgramOutput run_program(const ProgramRequest& request) {
  ProgramOutput output;
  if (request.argv.empty()) return output;

  Pipes pipes;
  if (!make_pipe(pipes.in_read, pipes.in_write) || !make_pipe(pipes.out_read, pipes.out_write) ||
      !make_pipe(pipes.err_read, pipes.err_write)) {
    output.start_error = errno;
    return output;
  }
  // The program sees its input at end at once.
  pipes.in_write.reset();

  pid_t pid = -1;
  const int spawned = spawn_program(request, pipes, pid);
  // Only the program holds its ends now, so its output ends when it closes them.
  pipes.in_read.reset();
  pipes.out_write.reset();
  pipes.err_write.reset();
  if (spawned != 0) {
    output.start_error = spawned;
    return output;
  }
  output.started = true;

  const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
  read_outputs(pipes, deadline, request.max_output, output);
  wait_for_end(pid, deadline, output);
  return output;
}

}  // namespace orvane
