#include "zelk_api/http_client.h"

#include <algorithm>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/app_error.h"
#include "base/crash_log.h"
#include "base/text.h"
#include "base/tls_provider.h"
#include "base/url.h"
#include "local_state/identity.h"
#include "zelk_api/transport_failure.h"

namespace orvane {
namespace {

// Header names are tokens; values may hold visible characters, spaces, tabs and non-ASCII bytes,
// never CR, LF or other control characters (they would let a value start a new header).
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kTokenExtras = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || kTokenExtras.find(c) != std::string_view::npos;
  });
}
bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that carry credentials and must not reach another origin.
bool is_credential_header(std::string_view name) {
  return ascii_iequals(name, "Authorization") || ascii_iequals(name, "Cookie") || ascii_iequals(name, "Proxy-Authorization");
}

struct Transfer {
  std::string body;
  std::vector<HttpHeader> headers;
  size_t limit = 0;
  bool too_large = false;
  int sends = 0;
  bool resend_refused = false;
};

// Called each time the request is about to go out on a connection. libcurl resends a request on a
// fresh connection by itself when a reused one closes before answering; the request may already
// have reached the server, so a second send is refused and the caller's own rules decide.
int before_send(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (++t->sends == 1) return CURL_PREREQFUNC_OK;
  t->resend_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();  // an interim (1xx) response's headers are not the final ones
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return n;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Sets one option and fails the request when libcurl refuses it: a request without its protocol
// limit, its timeouts or its TLS settings must not go out.
template <typename Value>
void set_option(CURL* curl, const HttpClientSettings& settings, CURLoption option, Value value) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  const std::string_view name = known != nullptr ? known->name : "?";
  const CURLcode rc = !settings.refuse_option_for_tests.empty() && name == settings.refuse_option_for_tests
                          ? CURLE_UNKNOWN_OPTION
                          : curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) {
    throw HttpTransportError(HttpTransportError::Cause::Other,
                             fmt::format("请求未发出：网络组件不接受必需的传输设置 {}", name),
                             fmt::format("curl_easy_setopt({}): {}", name, curl_easy_strerror(rc)));
  }
}

// libcurl's words stay out of the page but are kept for whoever reads the crash log.
void note_library_failure(const std::string& method, const Url& target, const HttpTransportError& failure) {
  if (failure.library_text().empty()) return;
  if (const auto log = crash_log::installed_path()) {
    crash_log::append_note(*log, fmt::format("network request {} {} failed: {}", method, target.origin(),
                                             failure.library_text()));
  }
}

long clamp_ms(std::chrono::milliseconds ms) { return static_cast<long>(std::max<int64_t>(1, ms.count())); }

// The request as the caller gave it must be sendable: header names that are tokens, values without
// control characters, an absolute http or https URL, which it returns.
Url checked_target(const HttpRequest& request) {
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) {
      // The value itself may be a secret: it is never part of the message.
      throw HttpTransportError(HttpTransportError::Cause::Other,
                               "请求构建失败：请求头 " + (valid_header_name(h.name) ? h.name : std::string("?")) + " 无效");
    }
  }
  auto url = Url::parse(request.url);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    throw HttpTransportError(HttpTransportError::Cause::Other, "请求构建失败：URL 不是完整的 http 或 https 地址");
  }
  return std::move(*url);
}

// One request to `target`, without following anything, within what is left of the deadline; the
// connections are kept in `connections`.
HttpResponse transfer_once(const HttpClientSettings& settings, CURLSH* connections, const HttpRequest& request,
                           const Url& target_url, std::chrono::steady_clock::time_point deadline) {
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  TransportTarget where{target_url.host(), target_url.port(), false, std::nullopt, settings.total_timeout};
  if (settings.connect_timeout < remaining) where.connect_timeout = settings.connect_timeout;
  if (remaining.count() <= 0) throw HttpTransportError(HttpTransportError::Cause::Timeout, no_answer_text(where));

  Transfer transfer;
  transfer.limit = settings.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {0};
  std::string target = target_url.serialize(true);

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto add_header = [&](const std::string& name, const std::string& value) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  };
  for (const auto& h : settings.default_headers) {
    bool overridden = std::any_of(request.headers.begin(), request.headers.end(),
                                  [&](const HttpHeader& r) { return ascii_iequals(r.name, h.name); });
    if (!overridden) add_header(h.name, h.value);
  }
  for (const auto& h : request.headers) add_header(h.name, h.value);
  // No "Expect: 100-continue" round trip, and no form content type that libcurl would invent.
  header_list.reset(curl_slist_append(header_list.release(), "Expect:"));
  if (std::none_of(request.headers.begin(), request.headers.end(),
                   [](const HttpHeader& h) { return ascii_iequals(h.name, "Content-Type"); })) {
    header_list.reset(curl_slist_append(header_list.release(), "Content-Type:"));
  }

  // Every transfer gets a handle of its own (declared after the buffers it points to, so it goes
  // first); only the connections are kept, in the lease's cache. A handle used before keeps a pointer
  // to the previous answer's freed headers, which libcurl 7.88 follows when an answer's first header
  // line is folded.
  const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw HttpTransportError(HttpTransportError::Cause::Other, "请求构建失败：无法创建传输句柄");
  CURL* curl = handle.get();
  set_option(curl, settings, CURLOPT_SHARE, connections);
  set_option(curl, settings, CURLOPT_URL, target.c_str());
  set_option(curl, settings, CURLOPT_PROTOCOLS_STR, "http,https");
  set_option(curl, settings, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(curl, settings, CURLOPT_NOSIGNAL, 1L);
  set_option(curl, settings, CURLOPT_PROXY, "");
  set_option(curl, settings, CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(std::min(settings.connect_timeout, remaining)));
  set_option(curl, settings, CURLOPT_TIMEOUT_MS, clamp_ms(remaining));
  if (!settings.user_agent.empty()) set_option(curl, settings, CURLOPT_USERAGENT, settings.user_agent.c_str());
  set_option(curl, settings, CURLOPT_HTTPHEADER, header_list.get());
  set_option(curl, settings, CURLOPT_WRITEFUNCTION, on_body);
  set_option(curl, settings, CURLOPT_WRITEDATA, &transfer);
  set_option(curl, settings, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_body_bytes));
  set_option(curl, settings, CURLOPT_HEADERFUNCTION, on_header);
  set_option(curl, settings, CURLOPT_HEADERDATA, &transfer);
  set_option(curl, settings, CURLOPT_ERRORBUFFER, error_text);
  set_option(curl, settings, CURLOPT_PREREQFUNCTION, before_send);
  set_option(curl, settings, CURLOPT_PREREQDATA, &transfer);
  if (request.method == "GET") {
    set_option(curl, settings, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set_option(curl, settings, CURLOPT_NOBODY, 1L);
  } else {
    set_option(curl, settings, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    set_option(curl, settings, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    set_option(curl, settings, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT") {
    set_option(curl, settings, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    set_option(curl, settings, CURLOPT_POSTFIELDS, "");
  }

  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      throw HttpTransportError(HttpTransportError::Cause::BodyTooLarge, "响应内容超过客户端允许的大小");
    }
    std::string library_text = error_text[0] ? error_text : curl_easy_strerror(rc);
    // What a fresh connection closed without an answer reports, so both cases read alike.
    if (transfer.resend_refused) {
      throw HttpTransportError(HttpTransportError::Cause::Other, describe_transport_code(CURLE_GOT_NOTHING, where).text,
                               std::move(library_text));
    }
    // Every option was checked when set, so libcurl means a header line it cannot place (a folded
    // first line has no header to continue).
    if (rc == CURLE_BAD_FUNCTION_ARGUMENT) {
      throw HttpTransportError(HttpTransportError::Cause::Other, "服务器返回的响应头格式无效", std::move(library_text));
    }
    // The request went out only once a connection stood.
    where.connected = transfer.sends > 0;
    TransportFailure failure = describe_transport_code(rc, where);
    throw HttpTransportError(failure.cause, failure.text, std::move(library_text));
  }
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    throw HttpTransportError(HttpTransportError::Cause::Other, "无法读取响应的状态码");
  }

  HttpResponse response;
  response.status = static_cast<int>(status);
  response.body = std::move(transfer.body);
  response.url = std::move(target);
  response.headers = std::move(transfer.headers);
  return response;
}

// Where a redirect answer leads when the policy follows it, none when `response` is the answer. Fits
// `request` to the next hop: 301, 302 and 303 turn a request with a body into a GET without one, and
// credentials stay with their origin. `requested`: the URLs of the chain asked so far.
std::optional<Url> next_redirect(const HttpClientSettings& settings, HttpRequest& request, const Url& current,
                                 const HttpResponse& response, size_t requested) {
  auto location = response.header("Location");
  if (!is_followed_status(response.status) || !location) return std::nullopt;
  if (requested >= settings.max_chain_urls) {
    throw HttpTransportError(HttpTransportError::Cause::Other, "too many redirects");
  }
  auto next = Url::parse(*location, &current);
  if (!next || !settings.follow_redirect || !settings.follow_redirect(*next)) return std::nullopt;
  // A body (a password, a write) goes only where the caller sent it, whatever the status says.
  if (request.body && !next->same_origin(current)) {
    throw HttpTransportError(HttpTransportError::Cause::Other, "已拒绝把带请求体的请求重定向到其他来源");
  }
  if (response.status != 307 && response.status != 308 && request.method != "GET" && request.method != "HEAD") {
    request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const HttpHeader& h) {
      return ascii_iequals(h.name, "Content-Type") || ascii_iequals(h.name, "Content-Length");
    });
  }
  if (!next->same_origin(current)) {
    std::erase_if(request.headers, [](const HttpHeader& h) { return is_credential_header(h.name); });
  }
  return next;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

HttpClientSettings new_http_client_builder() {
  tls_provider_ready();
  HttpClientSettings settings;
  settings.follow_redirect = [](const Url& url) { return is_secure_or_loopback_url(url); };
  return settings;
}

// One connection cache borrowed from the client's pool for the length of a request.
class HandleLease {
 public:
  explicit HandleLease(const HttpClient& client)
      : client_(client), share_(static_cast<CURLSH*>(client.take_handle())) {}
  ~HandleLease() { client_.return_handle(share_); }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
  CURLSH* get() const { return share_; }

 private:
  const HttpClient& client_;
  CURLSH* share_;
};

HttpClient::HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
  tls_provider_ready();
  for (const auto& h : settings_.default_headers) {
    if (!valid_header_name(h.name) || !valid_header_value(h.value)) {
      throw AppError::network("请求构建失败：默认请求头无效");
    }
  }
  if (!valid_header_value(settings_.user_agent)) throw AppError::network("请求构建失败：User-Agent 无效");
}

HttpClient::~HttpClient() {
  for (void* h : idle_) curl_share_cleanup(static_cast<CURLSH*>(h));
}

void* HttpClient::take_handle() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  CURLSH* share = curl_share_init();
  if (!share || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    if (share) curl_share_cleanup(share);
    throw AppError::network("请求构建失败：无法创建传输句柄");
  }
  return share;
}

void HttpClient::return_handle(void* handle) const {
  {
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  // Beyond the few kept for the next requests, a cache goes with its connections: a burst of
  // concurrent requests would otherwise leave as many idle connections open to the service.
  curl_share_cleanup(static_cast<CURLSH*>(handle));
}

HttpResponse HttpClient::send(HttpRequest request) const {
  Url current = checked_target(request);
  const auto deadline = std::chrono::steady_clock::now() + settings_.total_timeout;
  HandleLease lease(*this);
  for (size_t requested = 1;; ++requested) {
    HttpResponse response;
    try {
      response = transfer_once(settings_, lease.get(), request, current, deadline);
    } catch (const HttpTransportError& e) {
      note_library_failure(request.method, current, e);
      throw;
    }
    std::optional<Url> next = next_redirect(settings_, request, current, response, requested);
    if (!next) return response;
    current = std::move(*next);
  }
}

std::shared_ptr<HttpClient> build_shared_http_client() {
  HttpClientSettings settings = new_http_client_builder();
  settings.user_agent = std::string(identity::kProductName) + "/" + std::string(identity::kVersion);
  settings.default_headers.push_back({"X-Orvane-Version", std::string(identity::kVersion)});
  settings.connect_timeout = std::chrono::seconds(12);
  settings.total_timeout = std::chrono::seconds(30);
  return std::make_shared<HttpClient>(std::move(settings));
}

}  // namespace orvane
