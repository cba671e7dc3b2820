#pragma once
// The official pseudo connections: one per tool, never stored, with fixed ids and labels. Their ids
// are also the values the setting "active:{provider}" takes while a tool runs on its own account.
#include <optional>
#include <string>
#include <string_view>

#include "local_state/provider.h"

namespace orvane {

inline constexpr std::string_view kOfficialIdPrefix = "official:";

// "official:codex", "official:claude", "official:gemini".
std::string official_connection_id(Provider provider);
// The tool named by an "official:{provider}" id; none for any other text.
std::optional<Provider> parse_official_connection_id(std::string_view id);
// "OpenAI Official", "Claude Official", "Google Official".
std::string_view official_connection_name(Provider provider);
// "ChatGPT 官方账号", "Claude 官方账号", "Google 官方账号".
std::string_view official_group_name(Provider provider);
// The tool's own public endpoint, shown on the official pseudo connection only.
std::string_view official_api_endpoint(Provider provider);

}  // namespace orvane
