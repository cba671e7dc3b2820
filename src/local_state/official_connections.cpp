/*
 * Builds and parses the ids of the official pseudo connections, and reads their labels and
 * endpoint from the per-tool facts table.
 */
#include "local_state/official_connections.h"

#include <fmt/format.h>

#include "local_state/tool_facts.h"

namespace orvane {

std::string official_connection_id(Provider provider) {
  return fmt::format("{}{}", kOfficialIdPrefix, provider_text(provider));
}

std::optional<Provider> parse_official_connection_id(std::string_view id) {
  // The rest of the id must match a provider_text exactly, so "official:codex" gives Codex while
  // "official:" or "official:Codex" gives none.
  if (!id.starts_with(kOfficialIdPrefix)) return std::nullopt;
  return parse_provider(id.substr(kOfficialIdPrefix.size()));
}

std::string_view official_connection_name(Provider provider) { return tool_facts(provider).official_connection_name; }

std::string_view official_group_name(Provider provider) { return tool_facts(provider).official_group_name; }

std::string_view official_api_endpoint(Provider provider) { return tool_facts(provider).official_api_endpoint; }

}  // namespace orvane
