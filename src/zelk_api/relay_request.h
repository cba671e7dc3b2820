#pragma once
// Requests to the relay service's `/api/v1` interface: signed-in requests carry the session's bearer
// token and survive one expired access token (one refresh, one resend); writes are retried once,
// 180 ms later, under the same idempotency key. Plain requests without a token serve the login,
// discovery and public reads.
#include <optional>
#include <string>

#include "base/json.h"
#include "zelk_api/relay_envelope.h"

namespace orvane {

struct RelayContext;
class HttpClient;

struct RelayRequest {
  std::string method = "GET";  // GET, POST, PUT or DELETE
  std::string path;            // relative to /api/v1, query included, leading "/" optional
  std::optional<Json> body;    // sent as a JSON body
  std::optional<std::string> idempotency_key;

  static RelayRequest get(std::string path) { return {"GET", std::move(path), std::nullopt, std::nullopt}; }
  static RelayRequest post(std::string path, std::optional<Json> body = std::nullopt) {
    return {"POST", std::move(path), std::move(body), std::nullopt};
  }
  static RelayRequest put(std::string path, Json body) { return {"PUT", std::move(path), std::move(body), std::nullopt}; }
  static RelayRequest del(std::string path) { return {"DELETE", std::move(path), std::nullopt, std::nullopt}; }
};

// Delay between the two attempts of a retried write.
inline constexpr int kWriteRetryDelayMs = 180;

// One attempt with the current session's access token. Without a session: "登录状态已失效，请重新登录".
RelayResponse send_relay_request(const RelayContext& relay, const RelayRequest& request);
// send_relay_request; after a 401 one resend with a newer access token, whose outcome is returned as it
// is. The newer token comes from one token refresh, shared by every request that met the same expired
// token, or from whatever replaced the session meanwhile.
RelayResponse execute_authorized_request(const RelayContext& relay, const RelayRequest& request);
// execute_authorized_request followed by parse_relay_envelope.
Json request_relay_data(const RelayContext& relay, const RelayRequest& request);
// execute_authorized_request, tried a second time 180 ms later when the first attempt failed or
// answered 500..599. The caller judges the returned answer's envelope.
RelayResponse remote_write_with_retry(const RelayContext& relay, const RelayRequest& request);

// A request without a bearer token to a full URL: GET, or POST with a JSON body.
RelayResponse unauthenticated_get(const HttpClient& client, const std::string& url);
RelayResponse unauthenticated_post(const HttpClient& client, const std::string& url, const Json& body);

// The Unix time `expires_in` seconds from now when it is an integer (signed 64-bit), else none.
std::optional<int64_t> expiry_from(const Json& data);

}  // namespace orvane
