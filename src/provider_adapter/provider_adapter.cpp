/*
 * Holds the parts every provider adapter shares: the text of each runtime mode, the default
 * outside services, the environment conflict check and two helpers that subclass inspections call.
 * base_status fills the common status fields by asking the subclass's provider() and
 * detect_official_login(). match_connection ties a live token, and unless the connection is the
 * active one the live endpoint, back to a stored Zelk connection through the services' key lookup,
 * which the default services leave answering none.
 */
#include "provider_adapter/provider_adapter.h"

#include <cstdlib>

#include "base/text.h"
#include "local_state/tool_facts.h"

namespace orvane {

std::string_view provider_runtime_mode_text(ProviderRuntimeMode mode) {
  switch (mode) {
    case ProviderRuntimeMode::Official: return "official";
    case ProviderRuntimeMode::Zelk: return "zelk";
    case ProviderRuntimeMode::External: return "external";
    case ProviderRuntimeMode::Unconfigured: return "unconfigured";
    case ProviderRuntimeMode::Invalid: return "invalid";
  }
  // Reached only for a value outside the five enumerators, such as one cast from an out-of-range
  // integer.
  return "invalid";
}

AdapterServices default_adapter_services() {
  AdapterServices services;
  services.connection_key = [](std::string_view) -> std::optional<SecretString> { return std::nullopt; };
  services.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  services.run_program = [](const std::vector<std::string>& argv, std::chrono::milliseconds time_limit) {
    return run_program(argv, time_limit);
  };
  // A function-local static, built once on the first call: every services value made here shares
  // this one probe, so concurrent `claude` questions from separate adapters start one run between
  // them.
  static const auto process_wide = std::make_shared<SharedProbe>();
  services.shared_probe = process_wide;
  return services;
}

std::vector<std::string> environment_conflicts(Provider provider, const AdapterServices& services) {
  const auto names = tool_facts(provider).conflicting_env_vars;
  std::vector<std::string> conflicts;
  if (!services.environment) return conflicts;
  for (std::string_view name : names) {
    const auto value = services.environment(std::string(name));
    if (value && !is_blank(*value)) conflicts.emplace_back(name);
  }
  return conflicts;
}

ProviderAdapter::ProviderAdapter(std::filesystem::path config_dir, std::filesystem::path home_dir,
                                 AdapterServices services)
    : config_dir_(std::move(config_dir)), home_dir_(std::move(home_dir)), services_(std::move(services)) {}

ProviderRuntimeStatus ProviderAdapter::base_status(std::string config_path) const {
  ProviderRuntimeStatus status;
  status.provider = provider();
  status.official_account_detected = detect_official_login();
  status.environment_conflicts = environment_conflicts(provider(), services_);
  status.config_path = std::move(config_path);
  return status;
}

const AdapterConnection* ProviderAdapter::match_connection(const std::vector<AdapterConnection>& connections,
                                                           const std::optional<std::string>& active_connection_id,
                                                           const std::optional<std::string>& endpoint,
                                                           const std::optional<std::string>& token) const {
  // Without a live token nothing matches, not even the active connection.
  if (!token) return nullptr;
  auto key_matches = [&](const AdapterConnection& connection) {
    // Only Zelk connections of this adapter's own provider count, and a missing or unreadable
    // stored key never matches.
    if (connection.provider != provider() || connection.kind != ConnectionKind::Zelk) return false;
    if (!services_.connection_key) return false;
    const auto stored = services_.connection_key(connection.id);
    return stored && *stored == *token;
  };
  // The active connection is trusted on its key alone; the others must also agree on the endpoint.
  if (active_connection_id) {
    for (const auto& connection : connections) {
      if (connection.id != *active_connection_id) continue;
      if (key_matches(connection)) return &connection;
      // The first connection with the active id decides; if its key differs, the search goes on by
      // endpoint below, where that same connection may still match.
      break;
    }
  }
  if (!endpoint) return nullptr;
  // Trailing slashes are ignored on both sides, so "host/v1/" and "host/v1" compare equal.
  const std::string_view live = without_trailing_slashes(*endpoint);
  for (const auto& connection : connections) {
    // The first connection in list order that agrees on both wins.
    if (without_trailing_slashes(connection.api_endpoint) == live && key_matches(connection)) return &connection;
  }
  return nullptr;
}

}  // namespace orvane
