#pragma once
// Adapters built from the application's configuration-directory settings, for one call each.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configuration/config_directories.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

// The tool's adapter over `config_dir`, with `home_dir` as the user's home.
std::unique_ptr<ProviderAdapter> make_provider_adapter(Provider provider, std::filesystem::path config_dir,
                                                       std::filesystem::path home_dir,
                                                       AdapterServices services = default_adapter_services());

// Resolves the tool's directory (custom setting, environment, home default); when the resolution
// fails, the default directory in the home directory is used, so this never fails.
std::unique_ptr<ProviderAdapter> make_provider_adapter(const ConfigDirectories& dirs, Provider provider,
                                                       AdapterServices services = default_adapter_services());

ProviderRuntimeStatus inspect_provider_live_config(const ConfigDirectories& dirs, Provider provider,
                                                   const std::vector<AdapterConnection>& connections,
                                                   const std::optional<std::string>& active_connection_id,
                                                   AdapterServices services = default_adapter_services());

std::vector<std::filesystem::path> adapter_managed_paths(const ConfigDirectories& dirs, Provider provider);

}  // namespace orvane
