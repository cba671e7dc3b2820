#pragma once
// A loopback HTTP/1.1 server that behaves like a relay dropping kept-alive connections: the first
// request of every connection is answered (and the connection kept open), any later request on the
// same connection is read, recorded and met with the connection closing, unanswered. A client that
// resends on its own after such a close shows up as an extra recorded request.
//
//   DroppingRelay relay([](const RecordedRequest&) { return FakeReply::data(Json::object()); });
//   ... relay.url("/api/v1/keys") ... relay.requests_to("POST", "/api/v1/auth/logout")
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fake_relay.h"

namespace orvane::testing {

class DroppingRelay {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  explicit DroppingRelay(Handler answer_first_request);
  ~DroppingRelay();
  DroppingRelay(const DroppingRelay&) = delete;
  DroppingRelay& operator=(const DroppingRelay&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler answer_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace orvane::testing
