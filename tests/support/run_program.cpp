/*
 * Starts a program found by its argv[0] through PATH with posix_spawnp, with its stdin and stdout
 * on two pipes. One poll loop then feeds `input` and reads the output until the output reaches end
 * of file, and after that the child is reaped for its exit code. A failure to make either pipe or
 * to start the program returns the default result: exit code -1 and no output.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orvane::testing {

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  ProgramResult result;
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 actions below give the child
  // its own copies on 0 and 1, which do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return result;
  }
  // Feed the input and drain the output together, so that neither side blocks on a full pipe.
  size_t written = 0;
  int in_fd = in_pipe[1];
  // Empty input closes stdin at once, so the child sees end of file on its first read and only the
  // output is polled.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  if (in_fd >= 0) fcntl(in_fd, F_SETFL, O_NONBLOCK);
  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    // With stdin closed, only the first entry is polled; an EINTR wakeup just goes round the loop
    // again.
    if (poll(fds, in_fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A write error other than EAGAIN gives up on the rest of the input by marking it all
      // written, which closes stdin below.
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n > 0) {
        result.out.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        break;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  int status = 0;
  // Retries only on EINTR; a child ended by a signal leaves exit_code at its default of -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace orvane::testing
