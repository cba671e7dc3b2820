#pragma once
// Codex: one model provider entry "custom" in config.toml carries both a managed connection (endpoint
// and key) and the official account (the same entry without them), so that the session history stays
// under one provider across switches. The file is edited in place; see toml_editor.h.
#include <memory>

#include "provider_adapter/provider_adapter.h"
#include "provider_adapter/toml_document.h"

namespace orvane {

class CodexAdapter final : public ProviderAdapter {
 public:
  using ProviderAdapter::ProviderAdapter;

  Provider provider() const override { return Provider::Codex; }
  std::vector<std::filesystem::path> managed_paths() const override;
  bool detect_official_login() const override;
  ProviderRuntimeStatus inspect_live_config(const std::vector<AdapterConnection>& connections,
                                            const std::optional<std::string>& active_connection_id) const override;
  LiveSettings read_live_settings() const override;
  PreparedConfig render_managed_config(const AdapterConnection& connection, std::string_view api_key) const override;
  PreparedConfig render_official_config(const std::optional<Baseline>& baseline) const override;
  void validate_prepared_config(const PreparedConfig& prepared) const override;

 private:
  std::filesystem::path config_path() const { return config_dir() / "config.toml"; }
  std::vector<std::string> profile_override_warnings() const;
  // The document of config.toml's text; a blank text is an empty document.
  std::shared_ptr<const toml::table> config_document(const std::string& text) const;

  mutable TomlParseMemo memo_;
};

}  // namespace orvane
