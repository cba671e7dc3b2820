#pragma once
// A scripted stand-in for the relay service on a loopback address, for tests. Each route
// ("METHOD /path") answers from its own script: a list of replies used in turn (the last one keeps
// answering) or a function of the request. Every request is recorded as it arrived. Unscripted
// routes answer 404 with a failure envelope naming the route.
//
//   FakeRelay relay;
//   relay.on("POST", "/api/v1/auth/login", {FakeReply::data({{"access_token", "t"}})});
//   relay.on("GET", "/api/v1/keys", {FakeReply::failure(503, "busy"), FakeReply::data(Json::array())});
//   ... relay.base_url() ... relay.requests_to("POST", "/api/v1/auth/login")[0].json()
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"

namespace httplib {
class Server;
}

namespace orvane::testing {

struct RelayFirstTask;

struct RecordedRequest {
  std::string method;
  std::string target;  // the raw request target, query included, as sent
  std::string path;    // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in arrival order
  std::string body;
  std::chrono::steady_clock::time_point arrived;

  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (throws when it is not).
  Json json() const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  bool drop = false;  // send the headers, then close the connection before the promised body
  bool chunked = false;  // send the body in chunks, without declaring its length
  std::chrono::milliseconds delay{0};

  // 200 with the service's success envelope around `data`.
  static FakeReply data(const Json& data);
  // A failure envelope: `code` is the status unless given.
  static FakeReply failure(int status, std::string_view message, std::optional<int64_t> code = std::nullopt);
  // Any JSON document as the whole body.
  static FakeReply json(int status, const Json& document);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static FakeReply redirect(int status, std::string location);
  static FakeReply dropped();
  FakeReply& without_length() {
    chunked = true;
    return *this;
  }
  FakeReply& after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
  }
};

class FakeRelay {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // Listens on `host` (a loopback address) at a free port. Each open connection, also an idle kept-
  // alive one, holds one of `workers` threads, so tests of many concurrent requests ask for more.
  explicit FakeRelay(std::string host = "127.0.0.1", size_t workers = 8);
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  int port() const { return port_; }
  const std::string& host() const { return host_; }
  // "http://{host}:{port}", without a trailing slash.
  std::string base_url() const;
  // base_url() followed by `path`.
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  // Scripts a route. `path` matches the target without its query, unless it holds a "?" itself, in
  // which case it matches the whole raw target. A new script replaces the route's old one.
  void on(std::string method, std::string path, std::vector<FakeReply> replies);
  void on(std::string method, std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;
  size_t count(std::string_view method, std::string_view path) const {
    return requests_to(method, path).size();
  }
  void clear_requests();

 private:
  struct Route {
    std::vector<FakeReply> replies;
    size_t next = 0;
    Handler handler;
  };
  FakeReply answer(const RecordedRequest& request);

  std::string host_;
  int port_ = 0;
  std::shared_ptr<RelayFirstTask> first_task_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;  // key: "METHOD path"
  std::vector<RecordedRequest> requests_;
};

}  // namespace orvane::testing
