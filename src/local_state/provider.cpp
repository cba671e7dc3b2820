#include "local_state/provider.h"

#include "base/app_error.h"
#include "base/json_reader.h"

namespace orvane {

// The names are the enum's own, not rows of the tools' table (local_state/tool_facts.h), which is
// keyed by this enum: a switch here, so that a tool added to the enum without its names warns.
std::string_view provider_text(Provider provider) {
  switch (provider) {
    case Provider::Codex:
      return "codex";
    case Provider::Claude:
      return "claude";
    case Provider::Gemini:
      return "gemini";
  }
  return "";
}

std::string_view provider_display_name(Provider provider) {
  switch (provider) {
    case Provider::Codex:
      return "Codex";
    case Provider::Claude:
      return "Claude Code";
    case Provider::Gemini:
      return "Gemini CLI";
  }
  return "";
}

std::optional<Provider> parse_provider(std::string_view text) {
  for (Provider p : kAllProviders) {
    if (provider_text(p) == text) return p;
  }
  return std::nullopt;
}

Provider provider_from_json(const Json& value) {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> ids;
    for (Provider p : kAllProviders) ids.push_back(provider_text(p));
    return ids;
  }();
  const size_t index = json_reader::read_unit_enum(value, names);
  return static_cast<Provider>(index);
}

}  // namespace orvane
