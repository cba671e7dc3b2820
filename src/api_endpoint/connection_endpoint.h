#pragma once
// Turns a connection's API endpoint, written in whatever shape users and the service use (with or
// without a version segment, with a resource path already on it, with trailing slashes), into the
// one URL of a request made directly to it.
#include <string_view>

#include "base/url.h"

namespace orvane {

// Throws AppError Message "Connection Endpoint 不是有效 URL", "... 只允许 HTTP(S)",
// "... 不能包含用户名或密码" or "... 缺少主机名".
Url normalize_connection_endpoint(std::string_view endpoint, std::string_view version, std::string_view resource);

// The model list: "v1beta/models" for the Gemini CLI, "v1/models" otherwise.
Url models_probe_url(std::string_view endpoint, bool gemini);

}  // namespace orvane
