/*
 * Decides whether a provider's tool may use a relay platform by looking the platform up in that
 * tool's list. It also builds a connection's endpoint from the published API base, falling back to
 * the server URL, with trailing slashes removed and "/antigravity" appended for that platform.
 */
#include "api_endpoint/group_endpoint.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "local_state/tool_facts.h"

namespace orvane {

bool provider_matches_platform(Provider provider, std::string_view platform) {
  const auto& platforms = tool_facts(provider).relay_platforms;
  return std::ranges::find(platforms, platform) != platforms.end();
}

std::string connection_api_endpoint(std::string_view api_base_url, std::string_view server_url,
                                    std::string_view platform) {
  std::string_view base = trim_white_space(api_base_url);
  if (base.empty()) base = server_url;
  std::string endpoint(without_trailing_slashes(base));
  if (platform == "antigravity") endpoint = fmt::format("{}/antigravity", endpoint);
  return endpoint;
}

}  // namespace orvane
