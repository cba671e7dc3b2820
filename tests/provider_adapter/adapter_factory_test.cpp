/*
 * Checks that the factory functions take each provider's directory from ConfigDirectories. A
 * custom Gemini directory replaces the default in its managed paths, Claude keeps its home
 * default, and inspection with empty services reports Codex as unconfigured.
 */
#include "provider_adapter/adapter_factory.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(AdapterFactoryTest, BuildsOnTheResolvedDirectory) {
  testing::TempDir home;
  ConfigDirectories dirs(home.path(), home / "backups");
  dirs.set_custom_config_dir(Provider::Gemini, (home / "g").string());
  EXPECT_EQ(adapter_managed_paths(dirs, Provider::Gemini),
            (std::vector<std::filesystem::path>{home / "g/.env", home / "g/settings.json"}));
  EXPECT_EQ(adapter_managed_paths(dirs, Provider::Claude),
            (std::vector<std::filesystem::path>{home / ".claude/settings.json"}));
  AdapterServices quiet;  // no programs, no environment, no keys
  const auto status = inspect_provider_live_config(dirs, Provider::Codex, {}, std::nullopt, quiet);
  EXPECT_EQ(status.provider, Provider::Codex);
  EXPECT_EQ(status.mode, ProviderRuntimeMode::Unconfigured);
  // The shown path puts a tilde in place of the home prefix.
  EXPECT_EQ(status.config_path, "~/.codex/config.toml");
}

}  // namespace
}  // namespace orvane
