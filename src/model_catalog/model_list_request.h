#pragma once
// The request for a connection endpoint's model list, as the connection options and the connectivity
// check both send it.
#include <string_view>

#include "local_state/provider.h"
#include "zelk_api/http_client.h"

namespace orvane {

// GET of the tool's model list URL under `endpoint` ("v1beta/models" for the Gemini CLI, "v1/models"
// otherwise; Codex adds the pair client_version={version} after any query), with the key as the bearer
// token exactly as given. Throws the endpoint's AppError Message when the endpoint is refused.
HttpRequest model_list_request(Provider provider, std::string_view endpoint, std::string_view key);

}  // namespace orvane
