#pragma once
// What a request that got no answer tells the user, decided by libcurl's result code and never by
// libcurl's own English text (that one goes to the crash log): cannot connect to the host, no answer
// within so many seconds, a name that cannot be resolved, a secure connection that failed, a
// connection cut off.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Why a request got no usable answer, for callers that tell the user what to do about it.
enum class TransportCause {
  Timeout,       // the deadline or the connect timeout passed
  Connect,       // name resolution, refused or unreachable connection, TLS handshake
  BodyTooLarge,  // the declared or the received body is beyond the client's limit
  Other,
};

struct TransportFailure {
  TransportCause cause;
  std::string text;  // one Chinese sentence, shown after "网络请求失败："
};

// Where a request failed, for the sentence: `host` as the URL writes it ("[::1]" for IPv6),
// `port` when the URL names one, and the limits that applied, for a timeout.
struct TransportTarget {
  std::string host;
  std::optional<uint16_t> port;
  bool connected = false;  // a connection stood before the failure
  // The client's connect timeout when it was shorter than what was left of the deadline; otherwise a
  // timeout before connecting is the deadline's.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::chrono::milliseconds total_timeout{0};  // the client's deadline for one request
};

// `curl_code` is a CURLcode.
TransportFailure describe_transport_code(int curl_code, const TransportTarget& target);

// "{host} 在 {n} 秒内没有响应": the deadline of a request passed before it could even start.
std::string no_answer_text(const TransportTarget& target);

}  // namespace orvane
