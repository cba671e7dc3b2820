#pragma once
// Claude Code: a managed connection is a few entries of the "env" object in settings.json; the
// official account is the same file without them. Every other member is kept.
#include <mutex>
#include <optional>

#include "provider_adapter/provider_adapter.h"

namespace orvane {

class ClaudeAdapter final : public ProviderAdapter {
 public:
  using ProviderAdapter::ProviderAdapter;

  Provider provider() const override { return Provider::Claude; }
  std::vector<std::filesystem::path> managed_paths() const override;
  bool detect_official_login() const override;
  ProviderRuntimeStatus inspect_live_config(const std::vector<AdapterConnection>& connections,
                                            const std::optional<std::string>& active_connection_id) const override;
  LiveSettings read_live_settings() const override;
  PreparedConfig render_managed_config(const AdapterConnection& connection, std::string_view api_key) const override;
  PreparedConfig render_official_config(const std::optional<Baseline>& baseline) const override;
  void validate_prepared_config(const PreparedConfig& prepared) const override;

 private:
  std::filesystem::path settings_path() const { return config_dir() / "settings.json"; }
  bool settings_carry_api_token() const;
  // The `claude` program's answer, asked once in this adapter's life. The adapter serves one call (a
  // snapshot, a switch, a backup); when that call reads the tool again because a switch landed
  // meanwhile, it reads the files again but not the program: one that hangs would cost its whole time
  // limit at every reading.
  bool program_reports_login() const;

  mutable std::mutex program_answer_mutex_;
  mutable std::optional<bool> program_answer_;  // guarded by program_answer_mutex_
};

}  // namespace orvane
