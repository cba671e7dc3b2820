#include "local_state/official_connections.h"

#include <fmt/format.h>

namespace orvane {

std::string official_connection_id(Provider provider) {
  return fmt::format("{}{}", kOfficialIdPrefix, provider_text(provider));
}

std::optional<Provider> parse_official_connection_id(std::string_view id) {
  if (!id.starts_with(kOfficialIdPrefix)) return std::nullopt;
  return parse_provider(id.substr(kOfficialIdPrefix.size()));
}

std::string_view official_connection_name(Provider provider) {
  switch (provider) {
    case Provider::Codex: return "OpenAI Official";
    case Provider::Claude: return "Claude Official";
    case Provider::Gemini: return "Google Official";
  }
  return "OpenAI Official";
}

std::string_view official_group_name(Provider provider) {
  switch (provider) {
    case Provider::Codex: return "ChatGPT 官方账号";
    case Provider::Claude: return "Claude 官方账号";
    case Provider::Gemini: return "Google 官方账号";
  }
  return "ChatGPT 官方账号";
}

std::string_view official_api_endpoint(Provider provider) {
  switch (provider) {
    case Provider::Codex: return "https://chatgpt.com/backend-api/codex";
    case Provider::Claude: return "https://api.anthropic.com";
    case Provider::Gemini: return "https://generativelanguage.googleapis.com";
  }
  return "https://chatgpt.com/backend-api/codex";
}

}  // namespace orvane
