#include "local_state/provider.h"

#include "base/app_error.h"
#include "base/json_reader.h"

namespace orvane {

std::string_view provider_text(Provider provider) {
  switch (provider) {
    case Provider::Codex: return "codex";
    case Provider::Claude: return "claude";
    case Provider::Gemini: return "gemini";
  }
  return "codex";
}

std::string_view provider_display_name(Provider provider) {
  switch (provider) {
    case Provider::Codex: return "Codex";
    case Provider::Claude: return "Claude Code";
    case Provider::Gemini: return "Gemini CLI";
  }
  return "Codex";
}

std::optional<Provider> parse_provider(std::string_view text) {
  for (Provider p : kAllProviders) {
    if (provider_text(p) == text) return p;
  }
  return std::nullopt;
}

Provider provider_from_json(const Json& value) {
  static const std::vector<std::string_view> names = {"codex", "claude", "gemini"};
  const size_t index = json_reader::read_unit_enum(value, names);
  return static_cast<Provider>(index);
}

}  // namespace orvane
