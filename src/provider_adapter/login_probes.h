#pragma once
// The outside programs asked whether a tool's own login exists. Only exit statuses and a few JSON
// members are read; secrets are never requested.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider_adapter/provider_adapter.h"

namespace orvane {

// The macOS keychain tool's lookup of a generic password item, without asking for the secret. On
// systems without /usr/bin/security the program cannot start, which counts as no login.
std::vector<std::string> keychain_item_lookup_argv(std::string_view service, std::optional<std::string_view> account);

// Whether a "claude auth status --json" answer reports the tool's own account login (its authMethod),
// not merely a key it was configured with.
bool claude_status_reports_login(std::string_view standard_output);

// Whether the keychain lookup finds the item, asked within the services' login probe limit.
bool keychain_item_exists(const AdapterServices& services, std::string_view service,
                          std::optional<std::string_view> account);

// Asks each place the `claude` program may be installed in turn, all within one login probe limit;
// true at the first that reports a login. A caller that comes while the same places are being asked
// takes that answer (when the services share probes).
bool claude_program_reports_login(const AdapterServices& services, const std::filesystem::path& home_dir,
                                  const std::filesystem::path& config_dir);

}  // namespace orvane
