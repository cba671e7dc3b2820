#pragma once
// A blocking HTTP(S) client over libcurl with the application's redirect rules done by hand: one
// overall deadline for a request and all its redirects, redirects followed only to addresses a
// policy accepts, credentials never carried to another origin. Safe to use from many threads at
// once; connections are kept per pooled handle, never shared between threads.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "zelk_api/transport_failure.h"

namespace orvane {

class Url;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  // Sent as is; the caller names its type in `headers`.
  std::optional<std::string> body;

  HttpRequest& header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
  }
};

struct HttpResponse {
  int status = 0;
  std::string body;
  // The URL that gave this response (after the redirects that were followed).
  std::string url;
  std::vector<HttpHeader> headers;

  // The first header of that name (any case).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpClientSettings {
  std::string user_agent;
  std::vector<HttpHeader> default_headers;
  std::chrono::milliseconds connect_timeout{12'000};
  // From the start of connecting until the last body byte, across every redirect of one request.
  std::chrono::milliseconds total_timeout{30'000};
  // URLs one chain may request before another redirect fails with "too many redirects".
  size_t max_chain_urls = 5;
  // Whether a redirect to this target is followed; when not, the 3xx itself is the response.
  std::function<bool(const Url&)> follow_redirect;
  // Bodies beyond this size fail the request instead of filling memory: refused when their declared
  // length is larger, stopped while reading when they grow larger without one.
  size_t max_body_bytes = size_t{256} << 20;
  // For tests only: a libcurl option, by its name without "CURLOPT_" ("PROTOCOLS_STR"), that is
  // treated as refused by libcurl, to show that such a request fails instead of going out without it.
  std::string refuse_option_for_tests;
};

// Settings with the library's defaults (no user agent, following only https or loopback http),
// after `tls_provider_ready`. Every client of the application starts from these.
HttpClientSettings new_http_client_builder();

// A request that got no usable answer: an AppError Network with our own sentence about it, and why,
// for callers that tell the user what to do about it.
class HttpTransportError : public AppError {
 public:
  using Cause = TransportCause;
  HttpTransportError(Cause cause, std::string_view text, std::string library_text = {})
      : AppError(Kind::Network, std::string(text)), cause_(cause), library_text_(std::move(library_text)) {}
  Cause cause() const { return cause_; }
  // libcurl's own words about the failure, when it had any: for the crash log, never the page.
  const std::string& library_text() const { return library_text_; }

 private:
  Cause cause_;
  std::string library_text_;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole answer. Transport failures (connection, TLS, timeout,
  // unreadable or oversized body, redirect limit, header values with control characters, a URL that
  // is not http or https, a transport option libcurl refuses) throw HttpTransportError; libcurl's own
  // text of a failure is added to the crash log once one is installed.
  HttpResponse send(HttpRequest request) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  friend class HandleLease;
  // Connection caches (CURLSH*) not in use; each keeps its own live connections. A cache is used by
  // one request at a time, so no locks are needed. At most kIdleHandles wait for reuse.
  static constexpr size_t kIdleHandles = 8;
  void* take_handle() const;
  void return_handle(void* handle) const;

  HttpClientSettings settings_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<void*> idle_;
};

// The one client the application shares for the relay service: user agent "Orvane/0.1.0", the
// version header, 12 s to connect, 30 s per request. Start-up builds it; failures are AppErrors.
std::shared_ptr<HttpClient> build_shared_http_client();

}  // namespace orvane
