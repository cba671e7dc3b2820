#include "local_state/provider.h"

#include "base/app_error.h"
#include "base/json_reader.h"
#include "local_state/tool_facts.h"

namespace orvane {

std::string_view provider_text(Provider provider) { return tool_facts(provider).id; }

std::string_view provider_display_name(Provider provider) { return tool_facts(provider).display_name; }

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
