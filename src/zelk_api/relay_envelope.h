#pragma once
// The relay service's `/api/v1` addresses and the JSON envelope its answers come in.
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

struct HttpResponse;

// A relay answer: the HTTP status and the whole body as text.
struct RelayResponse {
  int status = 0;
  std::string body;
};

// "{base}/api/v1/{path}" with every trailing "/" of the base and every leading "/" of the path removed.
std::string relay_api_url(std::string_view base_url, std::string_view path);

// The payload of an answer, or AppError Message with the service's failure text. A failure is a
// status outside 200..299 or an integer `code` (signed 64-bit) other than 0. The text is `message`,
// else `detail`, else "服务器返回错误". A body that is not JSON stands for {"message": its first 240
// characters}, or "HTTP {status}" when it is blank. The payload is `data`, or the whole document
// when it has no `data` member.
Json parse_relay_envelope(int status, std::string_view body);

// The body as text (malformed UTF-8 replaced) with its status.
RelayResponse to_relay_response(HttpResponse response);
// parse_relay_envelope of a received answer.
Json read_relay_response(const RelayResponse& response);

}  // namespace orvane
