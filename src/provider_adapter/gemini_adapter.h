#pragma once
// Gemini CLI: a managed connection is three variables of .env (endpoint, key, model) plus the
// authentication type "gemini-api-key" in settings.json; the official account removes the variables
// and sets "oauth-personal" (or what the baseline had).
#include "provider_adapter/provider_adapter.h"

namespace orvane {

class GeminiAdapter final : public ProviderAdapter {
 public:
  using ProviderAdapter::ProviderAdapter;

  Provider provider() const override { return Provider::Gemini; }
  std::vector<std::filesystem::path> managed_paths() const override;
  bool detect_official_login() const override;
  ProviderRuntimeStatus inspect_live_config(const std::vector<AdapterConnection>& connections,
                                            const std::optional<std::string>& active_connection_id) const override;
  LiveSettings read_live_settings() const override;
  PreparedConfig render_managed_config(const AdapterConnection& connection, std::string_view api_key) const override;
  PreparedConfig render_official_config(const std::optional<Baseline>& baseline) const override;
  void validate_prepared_config(const PreparedConfig& prepared) const override;

 private:
  std::filesystem::path env_path() const { return config_dir() / ".env"; }
  std::filesystem::path settings_path() const { return config_dir() / "settings.json"; }
  std::string shown_paths() const;
};

// The public base URL of the Google Generative Language API.
inline constexpr std::string_view kGoogleGeminiEndpoint = "https://generativelanguage.googleapis.com";

}  // namespace orvane
