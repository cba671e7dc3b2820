#pragma once
// A loopback server that accepts every connection and never answers: what a host looks like whose
// service has hung. Counts the connections it accepted (a client that gives up on an unanswered
// request opens a new one for the next).
//
//   SilentServer silent;
//   ... silent.base_url() ... silent.connections()
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "127.0.0.1:{port}", as the failure texts name the host.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  size_t connections() const;

 private:
  void accept_loop();

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
};

// Waits until `server` has accepted at least `count` connections; false when that does not happen
// within a minute.
bool await_connections(const SilentServer& server, size_t count);

}  // namespace orvane::testing
