#pragma once
// Which tool may use a provider group, and the API endpoint a connection on that group is given:
// the service's published API base, else its own address, with the platform's path when it has one.
#include <string>
#include <string_view>

#include "local_state/provider.h"

namespace orvane {

// Case-sensitive: Codex "openai"; Claude "anthropic", "antigravity"; Gemini "gemini", "antigravity".
bool provider_matches_platform(Provider provider, std::string_view platform);

// The API base (trimmed) when not blank, else the server URL; trailing "/" removed; "/antigravity"
// appended for that platform.
std::string connection_api_endpoint(std::string_view api_base_url, std::string_view server_url,
                                    std::string_view platform);

}  // namespace orvane
