#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/launch_args.h"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "com.zelk.desktop.lock";
constexpr const char* kSocketName = "com.zelk.desktop.sock";

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) throw std::runtime_error("single-instance socket path too long");
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false when the time ran out or poll failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Connects to the running instance and hands over the arguments, then waits for its one-byte answer
// until `deadline`. An instance that is still starting has the launch in its socket's queue and
// answers once its loop runs, so there is no shorter wait: giving up early would only send the
// launch twice. An instance that quits refuses what waits in its queue, and a full queue refuses at
// once; both come back here as false without waiting.
bool forward(const fs::path& socket_path, const std::string& message, Clock::time_point deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = socket_address(socket_path);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            send_all(fd, message, deadline) && ::shutdown(fd, SHUT_WR) == 0;
  if (ok) {
    char answer = 0;
    ssize_t n = -1;
    while (wait_for(fd, POLLIN, deadline)) {
      n = ::recv(fd, &answer, 1, 0);
      if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    ok = n == 1 && answer == 'k';
  }
  ::close(fd);
  return ok;
}

// The socket's path must fit a socket address (about 100 bytes). A deep data directory falls back to
// a private directory of this user under /tmp, checked to be ours and closed to others.
fs::path socket_path_for(const fs::path& dir) {
  const fs::path preferred = dir / kSocketName;
  if (preferred.native().size() < sizeof(sockaddr_un{}.sun_path)) return preferred;
  const fs::path fallback = "/tmp/orvane-" + std::to_string(::getuid());
  ::mkdir(fallback.c_str(), 0700);
  struct stat st{};
  if (::lstat(fallback.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    throw std::runtime_error("the single-instance socket directory " + fallback.string() + " is not private");
  }
  return fallback / kSocketName;
}

}  // namespace

fs::path SingleInstance::default_dir(const fs::path& fallback) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && fs::is_directory(runtime)) return runtime;
  return fallback;
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  receiver_.reset();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::unique_ptr<SingleInstance> SingleInstance::acquire_or_forward(const fs::path& dir,
                                                                   const std::vector<std::string>& args,
                                                                   std::chrono::milliseconds wait_for_holder,
                                                                   std::chrono::milliseconds give_up_after) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path lock_path = dir / kLockName;
  const fs::path socket_path = socket_path_for(dir);
  const std::string message = encode_launch_args(args);

  const auto wait_until = Clock::now() + wait_for_holder;
  const auto give_up = wait_until + give_up_after;
  for (;;) {
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) throw std::runtime_error("cannot open the single-instance lock: " + std::string(std::strerror(errno)));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(socket_path.c_str());
      const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_un addr = socket_address(socket_path);
      const mode_t old_mask = ::umask(077);
      const bool bound = listen_fd >= 0 && ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(listen_fd, 8) == 0;
      ::umask(old_mask);
      if (!bound) {
        const std::string reason = std::strerror(errno);
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        throw std::runtime_error("cannot listen for later launches: " + reason);
      }
      return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path));
    }
    ::close(lock_fd);
    const auto now = Clock::now();
    if (now < wait_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (now >= give_up) break;
    if (forward(socket_path, message, give_up)) return nullptr;
    // Refused: the holder is quitting (its lock is about to be free) or its queue is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("another instance holds the lock but does not answer");
}

std::unique_ptr<SingleInstance> SingleInstance::adopt(const fs::path& dir, int lock_fd, int listen_fd) {
  const auto refuse = [&]() -> std::unique_ptr<SingleInstance> {
    if (lock_fd >= 0) ::close(lock_fd);
    if (listen_fd >= 0) ::close(listen_fd);
    return nullptr;
  };
  if (lock_fd < 0 || listen_fd < 0 || lock_fd == listen_fd) return refuse();
  fs::path socket_path;
  try {
    socket_path = socket_path_for(dir);
  } catch (const std::exception&) {
    return refuse();
  }
  // The lock: the very file of this directory, and the lock on it is this description's (a second
  // flock on the description that holds it succeeds; on any other it fails while that one lives).
  struct stat held{};
  struct stat named{};
  if (::fstat(lock_fd, &held) != 0 || ::stat((dir / kLockName).c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino || ::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse();
  }
  // The socket: listening, at this directory's path.
  int accepting = 0;
  socklen_t accepting_len = sizeof accepting;
  sockaddr_un bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockopt(listen_fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &accepting_len) != 0 || accepting == 0 ||
      ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 || bound.sun_family != AF_UNIX ||
      std::strncmp(bound.sun_path, socket_path.c_str(), sizeof bound.sun_path) != 0) {
    return refuse();
  }
  // Handed down across exec, they lost close-on-exec; this instance's own children must not get them.
  ::fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(listen_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(listen_fd, F_SETFL, ::fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, listen_fd, socket_path));
}

void SingleInstance::listen(SecondLaunchFn on_second_launch) {
  if (listen_fd_ < 0) return;
  receiver_ = std::make_unique<LaunchReceiver>(listen_fd_, std::move(on_second_launch));
}

void SingleInstance::stop_answering(WaitingLaunches waiting) {
  // Clients read but not yet answered are closed with the receiver; each retries.
  receiver_.reset();
  if (waiting == WaitingLaunches::kRefuse && listen_fd_ >= 0) {
    // Closing the listening socket resets every connection still in its queue.
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

}  // namespace orvane::platform
