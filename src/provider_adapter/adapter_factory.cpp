/*
 * Builds one tool's adapter, choosing the concrete class through a table of factory functions
 * indexed by the provider's position. The overload that takes directory settings resolves the
 * configuration directory, falls back to the home default when resolution throws AppError, and
 * then forwards to the overload that takes a path. The last two functions each build a short-lived
 * adapter for a single query: live-config inspection or the list of managed paths.
 */
#include "provider_adapter/adapter_factory.h"

#include "base/app_error.h"
#include "provider_adapter/claude_adapter.h"
#include "provider_adapter/codex_adapter.h"
#include "provider_adapter/gemini_adapter.h"

namespace orvane {

namespace {

// Instantiated once per adapter class, so every table entry has the same function-pointer type.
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
  // provider_index maps the provider to its slot in kAdapterMakers; the paths and services are
  // moved through to the adapter's constructor.
  return kAdapterMakers[provider_index(provider)](std::move(config_dir), std::move(home_dir), std::move(services));
}

std::unique_ptr<ProviderAdapter> make_provider_adapter(const ConfigDirectories& dirs, Provider provider,
                                                       AdapterServices services) {
  std::filesystem::path dir;
  try {
    dir = resolve_config_dir(dirs, provider).path;
  } catch (const AppError&) {
    dir = default_config_dir(dirs.home(), provider);
  }
  return make_provider_adapter(provider, dir, dirs.home(), std::move(services));
}

ProviderRuntimeStatus inspect_provider_live_config(const ConfigDirectories& dirs, Provider provider,
                                                   const std::vector<AdapterConnection>& connections,
                                                   const std::optional<std::string>& active_connection_id,
                                                   AdapterServices services) {
  return make_provider_adapter(dirs, provider, std::move(services))->inspect_live_config(connections, active_connection_id);
}

std::vector<std::filesystem::path> adapter_managed_paths(const ConfigDirectories& dirs, Provider provider) {
  return make_provider_adapter(dirs, provider)->managed_paths();
}

}  // namespace orvane
