#include "provider_adapter/adapter_factory.h"

#include "base/app_error.h"

namespace orvane {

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
