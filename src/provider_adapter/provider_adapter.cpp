#include "provider_adapter/provider_adapter.h"

#include <cstdlib>

#include "provider_adapter/adapter_files.h"
#include "provider_adapter/claude_adapter.h"
#include "provider_adapter/codex_adapter.h"
#include "provider_adapter/gemini_adapter.h"

namespace orvane {

std::string_view provider_runtime_mode_text(ProviderRuntimeMode mode) {
  switch (mode) {
    case ProviderRuntimeMode::Official: return "official";
    case ProviderRuntimeMode::Zelk: return "zelk";
    case ProviderRuntimeMode::External: return "external";
    case ProviderRuntimeMode::Unconfigured: return "unconfigured";
    case ProviderRuntimeMode::Invalid: return "invalid";
  }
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
  static const auto process_wide = std::make_shared<SharedProbe>();
  services.shared_probe = process_wide;
  return services;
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
  if (!token) return nullptr;
  auto key_matches = [&](const AdapterConnection& connection) {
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
      break;
    }
  }
  if (!endpoint) return nullptr;
  const std::string live = trim_trailing_slashes(*endpoint);
  for (const auto& connection : connections) {
    if (trim_trailing_slashes(connection.api_endpoint) == live && key_matches(connection)) return &connection;
  }
  return nullptr;
}

namespace {

template <typename Adapter>
std::unique_ptr<ProviderAdapter> make_adapter(std::filesystem::path config_dir, std::filesystem::path home_dir,
                                              AdapterServices services) {
  return std::make_unique<Adapter>(std::move(config_dir), std::move(home_dir), std::move(services));
}

using AdapterMaker = std::unique_ptr<ProviderAdapter> (*)(std::filesystem::path, std::filesystem::path,
                                                          AdapterServices);

// One adapter class per tool, in the order of kAllProviders.
constexpr PerProvider<AdapterMaker> kAdapterMakers = {make_adapter<CodexAdapter>, make_adapter<ClaudeAdapter>,
                                                      make_adapter<GeminiAdapter>};

}  // namespace

std::unique_ptr<ProviderAdapter> make_provider_adapter(Provider provider, std::filesystem::path config_dir,
                                                       std::filesystem::path home_dir, AdapterServices services) {
  return kAdapterMakers[provider_index(provider)](std::move(config_dir), std::move(home_dir), std::move(services));
}

}  // namespace orvane
