/*
 * Exercises HttpClient end to end against servers inside this process. FakeRelay instances record
 * every request and reply with scripted answers, and RawAnswerServer sends byte-exact replies that
 * no server library would produce. The tests cover the shared client's identity headers and
 * default timeouts, how method, body and headers are sent, and the redirect rules: following only
 * within loopback, dropping credentials across origins, a limit of four hops, changing the method,
 * and never carrying a body to another origin. They also cover a single deadline for a whole
 * chain, transport failures and their Chinese display text, refused transport options,
 * header-value checks, sharing one client across threads and how many pooled connections stay
 * open. Most failure tests go through network_failure and compare only the text it returns.
 */
#include "zelk_api/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/fake_relay.h"
#include "support/time_scale.h"

namespace orvane {
namespace {

using testing::FakeRelay;
using testing::FakeReply;
using namespace std::chrono_literals;

// Sends the request and returns the display text of the AppError it throws, checking that the
// error kind is Network. If send returns normally, the test is marked failed and an empty string
// comes back, so a caller's text comparison fails as well.
std::string network_failure(const HttpClient& client, HttpRequest request) {
  try {
    client.send(std::move(request));
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Network);
    return e.display();
  }
  // Reached only when send returned without throwing.
  ADD_FAILURE() << "expected a network failure";
  return {};
}

// Only the url is set. The method keeps HttpRequest's default, which the relay routes registered
// as "GET" expect.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

TEST(HttpClient, SharedClientSendsItsIdentityOnEveryRequest) {
  FakeRelay relay;
  relay.on("GET", "/x", {FakeReply::text(200, "fine")});
  auto client = build_shared_http_client();
  // The percent escapes must reach the relay byte for byte, which is checked on the recorded
  // target below.
  auto response = client->send(get(relay.url("/x?a=%41%20b&c=1")));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "fine");
  auto seen = relay.requests_to("GET", "/x");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/x?a=%41%20b&c=1");  // as sent, not decoded
  EXPECT_EQ(seen[0].header("User-Agent"), "Orvane/0.1.0");
  EXPECT_EQ(seen[0].header("X-Orvane-Version"), "0.1.0");
  // The defaults of the shared client: 12 s to connect and 30 s for the whole exchange.
  EXPECT_EQ(client->settings().connect_timeout, 12s);
  EXPECT_EQ(client->settings().total_timeout, 30s);
}

TEST(HttpClient, SendsMethodBodyAndHeaders) {
  FakeRelay relay;
  relay.on("PUT", "/k/3", {FakeReply::data(1)});
  relay.on("DELETE", "/k/3", {FakeReply::data(2)});
  auto client = build_shared_http_client();
  HttpRequest put;
  put.method = "PUT";
  put.url = relay.url("/k/3");
  put.body = R"({"name":"n"})";
  // header() returns the request itself, so calls chain.
  put.header("Content-Type", "application/json").header("Idempotency-Key", "abc");
  EXPECT_EQ(client->send(put).status, 200);
  HttpRequest del = get(relay.url("/k/3"));
  del.method = "DELETE";
  EXPECT_EQ(client->send(del).status, 200);
  auto puts = relay.requests_to("PUT", "/k/3");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"name":"n"})");
  // The header is sent as "Content-Type" and looked up as "content-type", so the lookup must not
  // depend on case.
  EXPECT_EQ(puts[0].header("content-type"), "application/json");
  EXPECT_EQ(puts[0].header("idempotency-key"), "abc");
  EXPECT_EQ(relay.count("DELETE", "/k/3"), 1u);
  // A POST without a body must still go out with an empty body and with no Content-Type header of
  // the client's own.
  relay.on("POST", "/empty", {FakeReply::data(3)});
  HttpRequest empty_post = get(relay.url("/empty"));
  empty_post.method = "POST";
  EXPECT_EQ(client->send(empty_post).status, 200);
  auto posted = relay.requests_to("POST", "/empty");
  EXPECT_EQ(posted[0].body, "");
  EXPECT_FALSE(posted[0].header("content-type"));
}

// The two relays listen on different loopback addresses, so they are different origins. /start
// redirects to /same with a relative Location, which stays on the same origin, and /same then
// redirects across to the second relay.
TEST(HttpClient, FollowsRedirectsWithinLoopbackAndKeepsCredentialsOnlyOnTheSameOrigin) {
  FakeRelay first("127.0.0.1");
  FakeRelay second("127.0.0.2");
  first.on("GET", "/start", {FakeReply::redirect(302, "/same")});
  first.on("GET", "/same", {FakeReply::redirect(301, second.url("/other"))});
  second.on("GET", "/other", {FakeReply::text(200, "arrived")});
  auto client = build_shared_http_client();
  HttpRequest r = get(first.url("/start"));
  r.header("Authorization", "Bearer secret").header("Cookie", "c=1").header("X-Kept", "yes");
  auto response = client->send(r);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(response.url, second.url("/other"));
  auto same = first.requests_to("GET", "/same");
  ASSERT_EQ(same.size(), 1u);
  // After a relative redirect on the same origin, Authorization is still sent.
  EXPECT_EQ(same[0].header("Authorization"), "Bearer secret");
  auto other = second.requests_to("GET", "/other");
  ASSERT_EQ(other.size(), 1u);
  // On reaching another origin, Authorization and Cookie are dropped, while ordinary headers and
  // the client's identity header carry on.
  EXPECT_FALSE(other[0].header("Authorization"));
  EXPECT_FALSE(other[0].header("Cookie"));
  EXPECT_EQ(other[0].header("X-Kept"), "yes");
  EXPECT_EQ(other[0].header("User-Agent"), "Orvane/0.1.0");
}

TEST(HttpClient, RedirectToPlainHttpOnAPublicHostIsReturnedNotFollowed) {
  // 0.0.0.0 is no loopback address by the rule, yet connecting to it would reach this machine:
  // if the client followed the redirect, the second relay would see the request.
  FakeRelay relay;
  // The trap listens on this machine. The test holds only if the trap never records a request.
  FakeRelay trap;
  const std::string public_target = "http://0.0.0.0:" + std::to_string(trap.port()) + "/taken";
  relay.on("GET", "/go", {FakeReply::redirect(302, public_target)});
  // The POST redirect points at a plain-http host that is not loopback, so it too must be returned
  // to the caller rather than followed.
  relay.on("POST", "/go", {FakeReply::redirect(308, "http://relay.example.com/x")});
  auto client = build_shared_http_client();
  auto response = client->send(get(relay.url("/go")));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.header("location"), public_target);
  // Because nothing was followed, the response url is still the one requested.
  EXPECT_EQ(response.url, relay.url("/go"));
  HttpRequest post = get(relay.url("/go"));
  post.method = "POST";
  post.body = "{}";
  EXPECT_EQ(client->send(post).status, 308);
  EXPECT_TRUE(trap.requests().empty());
}

// /r1 through /r5 each redirect to the next number, and only /r6 answers with content.
TEST(HttpClient, FourRedirectsAreFollowedAndTheFifthFails) {
  FakeRelay relay;
  for (int i = 1; i <= 5; ++i) {
    relay.on("GET", "/r" + std::to_string(i), {FakeReply::redirect(302, "/r" + std::to_string(i + 1))});
  }
  relay.on("GET", "/r6", {FakeReply::text(200, "end")});
  relay.on("GET", "/four", {FakeReply::redirect(307, "/r3")});
  auto client = build_shared_http_client();
  // /four -> /r3 -> /r4 -> /r5 -> /r6: four redirects.
  EXPECT_EQ(client->send(get(relay.url("/four"))).body, "end");
  // Clears the records so that the counts below cover only the second send.
  relay.clear_requests();
  // /r1 .. /r5 are requested; the redirect that /r5 answers is the fifth and fails.
  EXPECT_EQ(network_failure(*client, get(relay.url("/r1"))), "网络请求失败：too many redirects");
  // Five requests means /r1 to /r5 were fetched, and /r6 was never fetched once the limit was hit.
  EXPECT_EQ(relay.requests().size(), 5u);
  EXPECT_EQ(relay.count("GET", "/r6"), 0u);
}

// A 302 after a POST becomes a GET without a body, while a 307 repeats the POST with the same
// body.
TEST(HttpClient, RedirectsChangeMethodAsBrowsersDo) {
  FakeRelay relay;
  relay.on("POST", "/a", {FakeReply::redirect(302, "/b")});
  relay.on("GET", "/b", {FakeReply::text(200, "got")});
  relay.on("POST", "/c", {FakeReply::redirect(307, "/d")});
  relay.on("POST", "/d", {FakeReply::text(200, "posted")});
  auto client = build_shared_http_client();
  HttpRequest post = get(relay.url("/a"));
  post.method = "POST";
  post.body = R"({"x":1})";
  post.header("Content-Type", "application/json");
  EXPECT_EQ(client->send(post).body, "got");
  // The body is dropped together with the method change.
  EXPECT_EQ(relay.requests_to("GET", "/b")[0].body, "");
  post.url = relay.url("/c");
  EXPECT_EQ(client->send(post).body, "posted");
  EXPECT_EQ(relay.requests_to("POST", "/d")[0].body, R"({"x":1})");
}

TEST(HttpClient, ARequestWithABodyIsNeverRedirectedToAnotherOrigin) {
  FakeRelay relay("127.0.0.1");
  FakeRelay other("127.0.0.2");
  FakeRelay other_port("127.0.0.1");
  // The five targets are another address (307, 308 and 302), the same address on another port
  // (307), and https on the same host and port (308). So the scheme, host and port together make
  // the origin, and even a 302, which would turn into a GET, is refused while the request has a
  // body.
  const std::pair<int, std::string> redirects[] = {{307, other.url("/login")},
                                                   {308, other.url("/login")},
                                                   {302, other.url("/login")},
                                                   {307, other_port.url("/login")},
                                                   {308, "https://127.0.0.1:" + std::to_string(relay.port()) + "/login"}};
  auto client = build_shared_http_client();
  for (const auto& [status, target] : redirects) {
    SCOPED_TRACE(std::to_string(status) + " " + target);
    // Registers this round's redirect for the next POST to /login.
    relay.on("POST", "/login", {FakeReply::redirect(status, target)});
    HttpRequest post = get(relay.url("/login"));
    post.method = "POST";
    post.body = R"({"email":"a@example.com","password":"secret"})";
    post.header("Content-Type", "application/json");
    EXPECT_EQ(network_failure(*client, post), "网络请求失败：已拒绝把带请求体的请求重定向到其他来源");
  }
  // No request reached either of the other origins.
  EXPECT_TRUE(other.requests().empty());
  EXPECT_TRUE(other_port.requests().empty());
  // A GET still follows to another origin.
  relay.on("GET", "/page", {FakeReply::redirect(307, other.url("/page"))});
  other.on("GET", "/page", {FakeReply::text(200, "there")});
  EXPECT_EQ(client->send(get(relay.url("/page"))).body, "there");
}

// Each hop waits 250 ms, 500 ms in all, against a 400 ms total limit. A timer that restarted on
// each hop would let both hops fit, so only a limit shared by the whole chain makes this request
// fail. Every duration passes through testing::scaled, so the ratios stay the same.
TEST(HttpClient, OneDeadlineCoversTheWholeChain) {
  FakeRelay relay;
  relay.on("GET", "/slow1", {FakeReply::redirect(302, "/slow2").after(testing::scaled(250ms))});
  relay.on("GET", "/slow2", {FakeReply::text(200, "late").after(testing::scaled(250ms))});
  auto settings = new_http_client_builder();
  settings.total_timeout = testing::scaled(400ms);
  HttpClient client(settings);
  auto started = std::chrono::steady_clock::now();
  network_failure(client, get(relay.url("/slow1")));
  // Leaves a 50 ms margin past the 400 ms deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaled(450ms));
}

// Four failures in turn: a dropped connection, a 5000-byte body over the 4096-byte limit, a closed
// loopback port, and an unsupported ftp scheme.
TEST(HttpClient, TransportFailures) {
  FakeRelay relay;
  relay.on("GET", "/drop", {FakeReply::dropped()});
  relay.on("GET", "/big", {FakeReply::text(200, std::string(5000, 'b'))});
  auto settings = new_http_client_builder();
  settings.max_body_bytes = 4096;
  HttpClient client(settings);
  network_failure(client, get(relay.url("/drop")));
  network_failure(client, get(relay.url("/big")));
  network_failure(client, get("http://127.0.0.1:1/closed"));
  network_failure(client, get("ftp://127.0.0.1/x"));
  // The client still works after failures.
  relay.on("GET", "/big", {FakeReply::text(200, "small")});
  EXPECT_EQ(client.send(get(relay.url("/big"))).body, "small");
}

// The page hears what went wrong in Chinese, with the host; libcurl's English stays with the error
// for the crash log.
TEST(HttpClient, RefusedAndTimedOutRequestsNameTheHostInChinese) {
  FakeRelay relay;
  // The reply takes 1500 ms, far beyond the 300 ms limit.
  relay.on("GET", "/slow", {FakeReply::text(200, "late").after(1500ms)});
  auto settings = new_http_client_builder();
  settings.total_timeout = 300ms;
  HttpClient client(settings);
  const std::string host = relay.base_url().substr(std::string_view("http://").size());
  // The 300 ms limit appears in the text as 1 second.
  EXPECT_EQ(network_failure(client, get(relay.url("/slow"))), "网络请求失败：" + host + " 在 1 秒内没有响应");

  try {
    client.send(get("http://127.0.0.1:1/closed"));
    ADD_FAILURE() << "expected a refused connection";
  } catch (const HttpTransportError& e) {
    EXPECT_EQ(e.display(), "网络请求失败：无法连接到 127.0.0.1:1");
    // The library's own text is kept on the error for the crash log, and it never appears inside
    // the text shown on the page.
    EXPECT_EQ(e.cause(), HttpTransportError::Cause::Connect);
    EXPECT_FALSE(e.library_text().empty());
    EXPECT_EQ(e.display().find(e.library_text()), std::string::npos);
  }
}

// An option libcurl refuses fails the request before anything is sent, instead of the request going
// out without its protocol limit or its timeout.
TEST(HttpClient, ARefusedTransportOptionFailsTheRequest) {
  FakeRelay relay;
  relay.on("GET", "/x", {FakeReply::text(200, "x")});
  // Each name must appear at the end of the failure text. The refuse_option_for_tests setting
  // makes the client treat that option as refused.
  for (const char* option : {"PROTOCOLS_STR", "TIMEOUT_MS", "URL"}) {
    SCOPED_TRACE(option);
    auto settings = new_http_client_builder();
    settings.refuse_option_for_tests = option;
    HttpClient client(settings);
    EXPECT_EQ(network_failure(client, get(relay.url("/x"))),
              std::string("网络请求失败：请求未发出：网络组件不接受必需的传输设置 ") + option);
  }
  // Across all three clients, nothing ever reached the relay.
  EXPECT_TRUE(relay.requests().empty());
}

TEST(HttpClient, HeaderValuesWithControlCharactersAreRefusedWithoutShowingThem) {
  FakeRelay relay;
  relay.on("GET", "/x", {FakeReply::text(200, "x")});
  auto client = build_shared_http_client();
  // The four values are a CR LF header injection, a trailing LF, byte 0x01 and DEL (0x7f). The
  // literal "a\x01" "b" is split in two because "\x01b" would be read as one hex escape.
  for (std::string bad : {"tok\r\nX-Evil: 1", "tok\n", "a\x01" "b", "a\x7f"}) {
    HttpRequest r = get(relay.url("/x"));
    r.header("Authorization", "Bearer " + bad);
    std::string text = network_failure(*client, r);
    // The failure text must not repeat the rejected value.
    EXPECT_EQ(text.find("tok"), std::string::npos);
  }
  EXPECT_TRUE(relay.requests().empty());
  HttpRequest fine = get(relay.url("/x"));
  // Tab and non-ASCII bytes are accepted in a header value.
  fine.header("X-Note", "tab\tand ünïcode");
  EXPECT_EQ(client->send(fine).status, 200);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// 8 threads each send 10 requests, 80 in all. The relay echoes each target, so every thread checks
// that it got its own answer and not another thread's.
TEST(HttpClient, ManyThreadsShareOneClient) {
  testing::FakeRelay relay;
  relay.on("GET", "/n", [](const testing::RecordedRequest& r) { return testing::FakeReply::text(200, r.target); });
  auto client = build_shared_http_client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string target = "/n?t=" + std::to_string(t) + "&i=" + std::to_string(i);
        HttpRequest r;
        r.url = relay.url(target);
        if (client->send(r).body == target) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 80);
  // The count matches on the path alone, so every query variant counts toward the 80.
  EXPECT_EQ(relay.count("GET", "/n"), 80u);
}

// This process's TCP connections to `port` that are still open (its own end of each).
size_t open_connections_to(int port) {
  // Collects the inode numbers of this process's sockets. Each descriptor link reads "socket:[N]",
  // and substr(8, size-9) keeps just N.
  std::set<std::string> ours;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
  }
  // The first line of the IPv4 table is a header and is skipped. The relay's accepted sockets live
  // in this process too, but on those the relay port is the local end, so matching on the remote
  // port counts only the client ends.
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted[8];
  // The table writes ports as four uppercase hex digits. For example, port 8080 gives ":1F90",
  // which matches the end of a remote field such as "0100007F:1F90".
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  size_t open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State "01" is an established connection, and the inode check drops sockets that belong to
    // other processes.
    if (remote.size() >= 5 && remote.substr(remote.size() - 5) == wanted && state == "01" && ours.count(inode)) ++open;
  }
  return open;
}

TEST(HttpClient, ABurstOfConcurrentRequestsLeavesOnlyAFewIdleConnectionsOpen) {
  constexpr int kBurst = 20;
  testing::FakeRelay relay("127.0.0.1", 2 * kBurst);
  // Every request is held until all have arrived, so each has a connection of its own.
  std::mutex mutex;
  std::condition_variable all_arrived;
  int arrived = 0;
  // Each handler blocks until all 20 requests have arrived, which forces 20 separate connections.
  // The 30 s cap makes sure a stuck run still ends.
  relay.on("GET", "/held", [&](const testing::RecordedRequest&) {
    std::unique_lock lock(mutex);
    ++arrived;
    all_arrived.notify_all();
    all_arrived.wait_for(lock, 30s, [&] { return arrived >= kBurst; });
    return testing::FakeReply::text(200, "ok");
  });
  auto client = build_shared_http_client();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kBurst; ++i) {
    threads.emplace_back([&] {
      if (client->send(get(relay.url("/held"))).body == "ok") ++good;
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(good.load(), kBurst);
  // Of the 20 connections, at most 8 may stay open after the burst.
  EXPECT_LE(open_connections_to(relay.port()), 8u);
  // The connections kept still serve the next requests.
  EXPECT_EQ(client->send(get(relay.url("/held"))).body, "ok");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A loopback server that answers every request on a connection with the same raw bytes, for answers
// no well-behaved server library would send.
class RawAnswerServer {
 public:
  // Binds to port 0 on loopback, so the kernel picks a free port, which getsockname then reads
  // back into the same address.
  explicit RawAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback address";
    }
    port_ = ntohs(address.sin_port);
    // The serving thread starts only after port_ has been set.
    thread_ = std::thread([this] { serve(); });
  }
  // shutdown makes the blocked accept fail, so serve returns and join can finish. Without it, join
  // would wait forever.
  ~RawAnswerServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  // For each connection, reads until the blank line that ends the headers (or until the peer
  // closes), ignores what was read, sends the fixed answer once and closes. MSG_NOSIGNAL keeps a
  // peer that has already left from raising SIGPIPE.
  void serve() {
    for (;;) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::string received;
      char buffer[4096];
      while (received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
      }
      ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  std::string answer_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A redirect whose first header line is folded onto the status line, after the client has read
// ordinary answers (and their headers) on its connections: the request fails with a clear text, and
// the client goes on working.
TEST(HttpClient, AFoldedFirstHeaderLineFailsTheRequestClearly) {
  testing::FakeRelay relay;
  relay.on("GET", "/ok", {testing::FakeReply::text(200, "fine")});
  // The line after the status line starts with a space, a folded continuation with no header
  // before it.
  RawAnswerServer folded("HTTP/1.1 307 T\r\n https://x/\r\nLocation: /ok\r\nContent-Length: 0\r\n\r\n");
  auto client = build_shared_http_client();
  // Good and bad requests alternate on one shared client for three rounds, so a malformed answer
  // must not spoil the pooled connections that later requests reuse.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(client->send(get(relay.url("/ok"))).body, "fine");
    EXPECT_EQ(network_failure(*client, get(folded.url())), "网络请求失败：服务器返回的响应头格式无效");
  }
}

}  // namespace
}  // namespace orvane
