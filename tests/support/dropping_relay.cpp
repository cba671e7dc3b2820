/*
 * Runs a loopback HTTP/1.1 server on its own threads. The constructor opens the listener and
 * starts accept_loop, which starts one serve thread per connection. serve parses each request from
 * a byte buffer, records it, answers the first one on the connection and closes on any later one.
 * mutex_ guards the stopping flag, the open descriptors, the thread list and the recorded
 * requests, which the destructor relies on to stop every thread.
 */
#include "support/dropping_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "base/text.h"
#include "support/loopback_listener.h"

namespace orvane::testing {
namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. The loop resends whatever a partial send left.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Only the status line's text depends on this, so a 302 goes out as "302 Status".
    default: return "Status";
  }
}

}  // namespace

DroppingRelay::DroppingRelay(Handler answer_first_request) : answer_(std::move(answer_first_request)) {
  const LoopbackListener listener = listen_on_loopback("dropping relay");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

DroppingRelay::~DroppingRelay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting down the connected sockets makes serve threads blocked in recv return, so they can
    // be joined.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
  // The acceptor is joined before connections_ is walked, so no thread is added during the joins.
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : connections_) t.join();
}

void DroppingRelay::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // Checked under the lock after accept returns, so a connection accepted during shutdown is
    // closed instead of served.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void DroppingRelay::serve(int fd) {
  std::string buffer;
  char chunk[4096];
  bool answered_one = false;
  for (;;) {
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) goto done;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    {
      RecordedRequest r;
      r.arrived = std::chrono::steady_clock::now();
      std::string_view head(buffer.data(), head_end);
      size_t line_end = head.find("\r\n");
      std::string_view request_line = head.substr(0, line_end);
      size_t sp1 = request_line.find(' ');
      size_t sp2 = request_line.find(' ', sp1 + 1);
      r.method = std::string(request_line.substr(0, sp1));
      // For "POST /a?x=1 HTTP/1.1" this gives method POST, target "/a?x=1" and path "/a".
      r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
      r.path = r.target.substr(0, r.target.find('?'));
      size_t content_length = 0;
      for (size_t pos = line_end; pos < head.size();) {
        // pos points at the CRLF that ends the previous line, so start skips those two bytes.
        size_t start = pos + 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        if (size_t colon = line.find(':'); colon != std::string_view::npos) {
          std::string_view value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
          r.headers.emplace_back(ascii_lower(line.substr(0, colon)), std::string(value));
          if (r.headers.back().first == "content-length") content_length = std::stoul(std::string(value));
        }
        pos = end;
      }
      // Bytes past this body stay in buffer for a pipelined next request.
      buffer.erase(0, head_end + 4);
      while (buffer.size() < content_length) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) goto done;
        buffer.append(chunk, static_cast<size_t>(n));
      }
      r.body = buffer.substr(0, content_length);
      buffer.erase(0, content_length);
      {
        std::lock_guard lock(mutex_);
        // The request is recorded before the drop decision, so a dropped request still appears in
        // requests().
        requests_.push_back(r);
      }
      if (answered_one) goto done;  // a request on a kept-alive connection: closed unanswered
      answered_one = true;
      FakeReply reply = answer_(r);
      std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                             "\r\nContent-Type: " + reply.content_type +
                             "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                             "\r\nConnection: keep-alive\r\n";
      for (const auto& [k, v] : reply.headers) response += k + ": " + v + "\r\n";
      response += "\r\n" + reply.body;
      if (!write_all(fd, response)) goto done;
    }
  }
done:
  std::lock_guard lock(mutex_);
  // Removed under the lock before close, so the destructor never shuts down a descriptor number
  // that has been reused.
  std::erase(open_fds_, fd);
  ::close(fd);
}

std::vector<RecordedRequest> DroppingRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> DroppingRelay::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    // Compares the path without its query string.
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace orvane::testing
