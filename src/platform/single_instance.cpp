#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Connects to the running instance and hands over the arguments; waits for its one-byte answer.
bool forward(const fs::path& socket_path, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un addr = socket_address(socket_path);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && send_all(fd, message) &&
            ::shutdown(fd, SHUT_WR) == 0;
  if (ok) {
    pollfd p{fd, POLLIN, 0};
    char answer = 0;
    ok = ::poll(&p, 1, 5000) == 1 && ::recv(fd, &answer, 1, 0) == 1 && answer == 'k';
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
                                                                   std::chrono::milliseconds wait_for_holder) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path lock_path = dir / kLockName;
  const fs::path socket_path = socket_path_for(dir);
  const std::string message = encode_launch_args(args);

  // The holder may still be starting (lock taken, socket not yet listening): retry for a while.
  const auto wait_until = std::chrono::steady_clock::now() + wait_for_holder;
  for (int attempt = 0; attempt < 50;) {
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
    if (std::chrono::steady_clock::now() < wait_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (forward(socket_path, message)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++attempt;
  }
  throw std::runtime_error("another instance holds the lock but does not answer");
}

void SingleInstance::listen(SecondLaunchFn on_second_launch) {
  receiver_ = std::make_unique<LaunchReceiver>(listen_fd_, std::move(on_second_launch));
}

}  // namespace orvane::platform
