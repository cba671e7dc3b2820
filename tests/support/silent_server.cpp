/*
 * Opens a loopback listener and runs one thread that accepts connections and keeps every accepted
 * descriptor open without reading from it. connections() and await_connections report the count of
 * those descriptors, read under the mutex. The destructor sets stopping_ under the same mutex and
 * then shuts the socket down, so the accept thread sees the flag once accept returns and exits.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/loopback_listener.h"

namespace orvane::testing {

SilentServer::SilentServer() {
  const LoopbackListener listener = listen_on_loopback("silent server");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

SilentServer::~SilentServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  acceptor_.join();
  ::close(listen_fd_);
  for (int fd : open_fds_) ::close(fd);
}

size_t SilentServer::connections() const {
  std::lock_guard lock(mutex_);
  return open_fds_.size();
}

void SilentServer::accept_loop() {
  for (;;) {
    // A failed accept is simply tried again unless stopping_ is set.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd >= 0) open_fds_.push_back(fd);  // kept open, never read, never answered
  }
}

bool await_connections(const SilentServer& server, size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (server.connections() < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvane::testing
