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
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "base/os_random.h"
#include "platform/launch_args.h"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
// The socket's name is this prefix and 32 random hexadecimal digits; the lock file holds it, then a
// line end, and nothing else.
constexpr std::string_view kSocketNamePrefix = "com.zelk.desktop.instance.";
constexpr size_t kSocketNameRandomBytes = 16;
constexpr size_t kSocketNameLength = kSocketNamePrefix.size() + 2 * kSocketNameRandomBytes;

using Clock = std::chrono::steady_clock;

std::string cannot_start(const std::string& reason) { return "Orvane 无法启动：" + reason; }

struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// A leading NUL byte puts the name in the abstract namespace; the name has no terminating NUL, its
// length is the address's.
AbstractAddress abstract_address(const std::string& name) {
  AbstractAddress out;
  out.address.sun_family = AF_UNIX;
  static_assert(kSocketNameLength + 1 <= sizeof(sockaddr_un{}.sun_path));
  const size_t length = std::min(name.size(), sizeof out.address.sun_path - 1);
  std::memcpy(out.address.sun_path + 1, name.data(), length);
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  return out;
}

// The socket name the holder of this lock file recorded, when it holds one of the expected form (a
// holder still starting has written none yet).
std::optional<std::string> recorded_socket_name(int lock_fd) {
  char bytes[kSocketNameLength + 2];
  ssize_t n;
  do {
    n = ::pread(lock_fd, bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(kSocketNameLength + 1) || bytes[kSocketNameLength] != '\n') return std::nullopt;
  const std::string name(bytes, kSocketNameLength);
  if (!name.starts_with(kSocketNamePrefix)) return std::nullopt;
  const bool random_part_is_hex = std::all_of(name.begin() + kSocketNamePrefix.size(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!random_part_is_hex) return std::nullopt;
  return name;
}

// Opens the lock file without following a link at its place and without blocking on whatever is
// there. Something other than a regular file at the lock's path is not ours: it is neither locked,
// created through, nor removed (two launches that replaced it at once could each end up holding a
// lock on a file of its own), and the start stops with what the user can do about it.
UniqueFd open_lock_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  const int open_error = errno;
  struct stat st {};
  const bool found = fd.valid() ? ::fstat(fd.get(), &st) == 0 : ::lstat(path.c_str(), &st) == 0;
  if (found && S_ISLNK(st.st_mode)) {
    throw std::runtime_error(
        cannot_start("单实例锁 " + path.string() + " 是一个符号链接，不是 Orvane 的锁文件。请删除它后再启动。"));
  }
  if (found && S_ISDIR(st.st_mode)) {
    throw std::runtime_error(
        cannot_start("单实例锁 " + path.string() + " 是一个文件夹，不是 Orvane 的锁文件。请删除它后再启动。"));
  }
  if (found && !S_ISREG(st.st_mode)) {
    throw std::runtime_error(cannot_start("单实例锁 " + path.string() + " 不是普通文件。请删除它后再启动。"));
  }
  if (!fd.valid()) {
    throw std::runtime_error(cannot_start("无法打开单实例锁 " + path.string() + "（" + std::strerror(open_error) +
                                          "）。请检查数据目录是否可写。"));
  }
  return fd;
}

// The lock is free: listens under a new random name and records it in the lock file for later
// launches. The record is written over the old one in place, so a reader sees one whole name.
std::string start_listening(int lock_fd, const fs::path& lock_path, UniqueFd& listen_fd) {
  const auto fail = [](const std::string& what, int error) {
    return std::runtime_error(cannot_start(what + "（" + std::strerror(error) + "）。"));
  };
  std::string name;
  try {
    name = std::string(kSocketNamePrefix) + os_random_hex(kSocketNameRandomBytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(cannot_start(std::string("无法生成单实例套接字的名称（") + e.what() + "）。"));
  }
  listen_fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const AbstractAddress address = abstract_address(name);
  if (!listen_fd.valid() || ::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
      ::listen(listen_fd.get(), 8) != 0) {
    throw fail("无法接收之后的启动", errno);
  }
  const std::string record = name + "\n";
  ssize_t written;
  do {
    written = ::pwrite(lock_fd, record.data(), record.size(), 0);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(record.size()) || ::ftruncate(lock_fd, static_cast<off_t>(record.size())) != 0) {
    throw fail("无法写入单实例锁 " + lock_path.string(), written < 0 || written == static_cast<ssize_t>(record.size()) ? errno : ENOSPC);
  }
  return name;
}

// Waits for `events` on `fd` until `deadline`; false when the time ran out or poll failed.
bool wait_for_socket(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_launch(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_socket(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// Connects to the running instance and hands over the arguments, then waits for its one-byte answer
// until `deadline`. An instance that is still starting has the launch in its socket's queue and
// answers once its loop runs, so there is no shorter wait: giving up early would only send the
// launch twice. An instance that quits refuses what waits in its queue, and a full queue refuses at
// once; both come back here as false without waiting. A listener of another user is not told the
// arguments, nor believed.
bool forward(const std::string& socket_name, const std::string& message, Clock::time_point deadline) {
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  const AbstractAddress address = abstract_address(socket_name);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) return false;
  ucred peer{};
  socklen_t peer_length = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_length) != 0 || peer.uid != ::getuid()) return false;
  if (!send_launch(fd.get(), message, deadline) || ::shutdown(fd.get(), SHUT_WR) != 0) return false;
  char answer = 0;
  ssize_t n = -1;
  while (wait_for_socket(fd.get(), POLLIN, deadline)) {
    n = ::recv(fd.get(), &answer, 1, 0);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
  }
  return n == 1 && answer == 'k';
}

}  // namespace

fs::path SingleInstance::lock_path(const fs::path& data_dir) { return data_dir / kLockName; }

SingleInstance::SingleInstance(UniqueFd lock_fd, UniqueFd listen_fd, std::string socket_name)
    : lock_fd_(std::move(lock_fd)), listen_fd_(std::move(listen_fd)), socket_name_(std::move(socket_name)) {}

SingleInstance::~SingleInstance() {
  // The receiver watches the listening socket: it goes first.
  receiver_.reset();
}

std::unique_ptr<SingleInstance> SingleInstance::acquire_or_forward(const fs::path& data_dir,
                                                                   const std::vector<std::string>& args,
                                                                   std::chrono::milliseconds wait_for_holder,
                                                                   std::chrono::milliseconds give_up_after) {
  const fs::path path = lock_path(data_dir);
  const std::string message = encode_launch_args(args);

  const auto wait_until = Clock::now() + wait_for_holder;
  const auto give_up = wait_until + give_up_after;
  for (;;) {
    UniqueFd lock_fd = open_lock_file(path);
    if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) {
      UniqueFd listen_fd;
      std::string name = start_listening(lock_fd.get(), path, listen_fd);
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock_fd), std::move(listen_fd), std::move(name)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      throw std::runtime_error(cannot_start("无法锁定单实例锁 " + path.string() + "（" + std::strerror(errno) + "）。"));
    }
    const auto now = Clock::now();
    if (now < wait_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (now >= give_up) break;
    // No name yet: the holder is still starting. Refused: it is quitting (its lock is about to be
    // free) or its queue is full.
    if (const auto name = recorded_socket_name(lock_fd.get()); name && forward(*name, message, give_up)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error(cannot_start("另一个 Orvane 正在使用数据目录 " + data_dir.string() +
                                        "，但没有回应。请先退出它（或结束它的进程）后再启动。"));
}

std::unique_ptr<SingleInstance> SingleInstance::adopt(const fs::path& data_dir, int lock_fd, int listen_fd) {
  // Both are closed unless adopted; one descriptor given twice is closed once.
  UniqueFd lock(lock_fd);
  UniqueFd listening(listen_fd != lock_fd ? listen_fd : -1);
  if (!lock.valid() || !listening.valid()) return nullptr;
  // The lock: the very file of this folder, and the lock on it is this description's (a second
  // flock on the description that holds it succeeds; on any other it fails while that one lives).
  struct stat held {};
  struct stat named {};
  if (::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode) || ::lstat(lock_path(data_dir).c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    return nullptr;
  }
  // The socket: listening, under the name the lock file records.
  const auto name = recorded_socket_name(lock.get());
  if (!name) return nullptr;
  const AbstractAddress expected = abstract_address(*name);
  int accepting = 0;
  socklen_t accepting_len = sizeof accepting;
  sockaddr_un bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockopt(listening.get(), SOL_SOCKET, SO_ACCEPTCONN, &accepting, &accepting_len) != 0 || accepting == 0 ||
      ::getsockname(listening.get(), reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 ||
      bound_len != expected.length || bound.sun_family != AF_UNIX ||
      std::memcmp(bound.sun_path, expected.address.sun_path, expected.length - offsetof(sockaddr_un, sun_path)) != 0) {
    return nullptr;
  }
  // Handed down across exec, they lost close-on-exec; this instance's own children must not get them.
  ::fcntl(lock.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(listening.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(listening.get(), F_SETFL, ::fcntl(listening.get(), F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), std::move(listening), *name));
}

void SingleInstance::listen(SecondLaunchFn on_second_launch) {
  if (!listen_fd_.valid()) return;
  receiver_ = std::make_unique<LaunchReceiver>(listen_fd_.get(), std::move(on_second_launch));
}

void SingleInstance::stop_answering(WaitingLaunches waiting) {
  // Clients read but not yet answered are closed with the receiver; each retries.
  receiver_.reset();
  // Closing the listening socket resets every connection still in its queue.
  if (waiting == WaitingLaunches::kRefuse) listen_fd_.reset();
}

}  // namespace orvane::platform
