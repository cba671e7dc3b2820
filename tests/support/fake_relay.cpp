#include "support/fake_relay.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <stdexcept>

#include <httplib.h>

#include "base/text.h"

namespace orvane::testing {
namespace {

// The library listens with a backlog of 5 pending connections, so the kernel drops the connects of a
// burst of concurrent requests and the clients repeat them only a second later. Listening again on
// the same socket (found by its port) only raises the backlog.
void widen_backlog(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) != 0 || !listening) continue;
    int bound = -1;
    if (address.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    if (bound == port) ::listen(fd, 512);
  }
}

bool matches(std::string_view pattern, const RecordedRequest& r) {
  return pattern.find('?') != std::string_view::npos ? pattern == r.target : pattern == r.path;
}

}  // namespace

// The library builds a table of its own (the request methods it knows) while it parses its first
// request, and its workers read it later through a guard ThreadSanitizer cannot see: two workers
// parsing a test's first requests at once looked like a race inside the library. So the relay serves
// one request of its own before any test sends one, and every later task takes this lock after that
// first task has ended: the table's making comes visibly first.
struct RelayFirstTask {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

namespace {

class PoolAfterTheFirstTask : public httplib::ThreadPool {
 public:
  PoolAfterTheFirstTask(size_t workers, std::shared_ptr<RelayFirstTask> first)
      : ThreadPool(workers), first_(std::move(first)) {}

  void enqueue(std::function<void()> task) override {
    ThreadPool::enqueue([first = first_, task = std::move(task)] {
      { const std::lock_guard lock(first->mutex); }
      task();
      {
        const std::lock_guard lock(first->mutex);
        first->done = true;
      }
      first->ended.notify_all();
    });
  }

 private:
  std::shared_ptr<RelayFirstTask> first_;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  std::string wanted = ascii_lower(name);
  for (const auto& [k, v] : headers) {
    if (k == wanted) return v;
  }
  return std::nullopt;
}

Json RecordedRequest::json() const { return Json::parse(body); }

FakeReply FakeReply::data(const Json& data) {
  Json envelope = Json::object();
  envelope["code"] = 0;
  envelope["message"] = "success";
  envelope["data"] = data;
  return json(200, envelope);
}

FakeReply FakeReply::failure(int status, std::string_view message, std::optional<int64_t> code) {
  Json envelope = Json::object();
  envelope["code"] = code.value_or(status);
  envelope["message"] = std::string(message);
  return json(status, envelope);
}

FakeReply FakeReply::json(int status, const Json& document) {
  FakeReply reply;
  reply.status = status;
  reply.body = document.dump();
  return reply;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

FakeReply FakeReply::redirect(int status, std::string location) {
  FakeReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.content_type = "text/plain";
  return reply;
}

FakeReply FakeReply::dropped() {
  FakeReply reply;
  reply.drop = true;
  return reply;
}

FakeRelay::FakeRelay(std::string host, size_t workers)
    : host_(std::move(host)),
      first_task_(std::make_shared<RelayFirstTask>()),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [workers, first = first_task_] { return new PoolAfterTheFirstTask(workers, first); };
  // Headers and body go out in separate writes; without this each answer on a kept-alive connection
  // waits for the client's delayed acknowledgement (about 40 ms), which is no property of a relay.
  server_->set_tcp_nodelay(true);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.arrived = std::chrono::steady_clock::now();
    r.method = req.method;
    r.target = req.target;
    r.path = req.target.substr(0, req.target.find('?'));
    for (const auto& [k, v] : req.headers) {
      // The server adds these itself; they were not sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(ascii_lower(k), v);
    }
    r.body = req.body;
    FakeReply reply = answer(r);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.drop) {
      // Promise a body, then fail to write it: the client sees the connection close mid-answer.
      res.set_content_provider(
          1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.chunked) {
      res.set_chunked_content_provider(reply.content_type, [body = reply.body](size_t, httplib::DataSink& sink) {
        constexpr size_t kChunk = 64 * 1024;
        for (size_t at = 0; at < body.size(); at += kChunk) {
          if (!sink.write(body.data() + at, std::min(kChunk, body.size() - at))) return false;
        }
        sink.done();
        return true;
      });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  server_->Delete(".*", handle);
  server_->Patch(".*", handle);
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("fake relay: cannot listen on " + host_);
  widen_backlog(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so a relay destroyed at once would never stop.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The relay's own first request (see RelayFirstTask): none of the routes the tests script, so it is
  // not recorded.
  httplib::Client(host_, port_).Options("/");
  std::unique_lock lock(first_task_->mutex);
  if (!first_task_->ended.wait_for(lock, std::chrono::seconds(60), [&] { return first_task_->done; })) {
    lock.unlock();
    server_->stop();
    thread_.join();
    throw std::runtime_error("fake relay: its own first request went unanswered");
  }
}

FakeRelay::~FakeRelay() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeRelay::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void FakeRelay::on(std::string method, std::string path, std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake relay: a script needs at least one reply");
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = Route{std::move(replies), 0, nullptr};
}

void FakeRelay::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[method + " " + path] = Route{{}, 0, std::move(handler)};
}

FakeReply FakeRelay::answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto it = routes_.find(request.method + " " + request.target);
    if (it == routes_.end()) it = routes_.find(request.method + " " + request.path);
    if (it == routes_.end()) return FakeReply::failure(404, "no script for " + request.method + " " + request.path);
    Route& route = it->second;
    if (!route.handler) {
      const FakeReply& reply = route.replies[std::min(route.next, route.replies.size() - 1)];
      ++route.next;
      return reply;
    }
    handler = route.handler;
  }
  return handler(request);
}

std::vector<RecordedRequest> FakeRelay::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeRelay::requests_to(std::string_view method, std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && matches(path, r)) out.push_back(r);
  }
  return out;
}

void FakeRelay::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace orvane::testing
