#pragma once
// One interface for reading and rendering each tool's own configuration. An adapter is built for one
// call, holds no state between calls and never writes a file: renders return the complete new file
// texts with the fingerprints of the files they were built on, and the caller writes them.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/secret_string.h"
#include "local_state/connection_record.h"
#include "local_state/provider.h"
#include "base/program_runner.h"
#include "provider_adapter/shared_probe.h"

namespace orvane {

struct FileFingerprint {
  bool exists = false;
  uint64_t size = 0;
  std::array<uint8_t, 32> sha256{};  // all zero when the file does not exist

  bool operator==(const FileFingerprint&) const = default;
};

struct PreparedFile {
  std::filesystem::path path;
  std::string contents;
  FileFingerprint fingerprint;  // of the file the render read; the writer requires it unchanged
  std::optional<uint32_t> unix_mode;
};

struct PreparedConfig {
  std::vector<PreparedFile> files;
  Provider provider = Provider::Codex;
};

struct LiveSettings {
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;  // Codex only
};

// One file of an official baseline, as recorded in a configuration backup.
struct BaselineFile {
  std::filesystem::path path;
  std::string contents;
  bool existed = false;
};
using Baseline = std::vector<BaselineFile>;

// The order is also the numeric value.
enum class ProviderRuntimeMode { Official, Zelk, External, Unconfigured, Invalid };
std::string_view provider_runtime_mode_text(ProviderRuntimeMode mode);

struct ProviderRuntimeStatus {
  Provider provider = Provider::Codex;
  ProviderRuntimeMode mode = ProviderRuntimeMode::Unconfigured;
  std::optional<std::string> active_connection_id;
  bool official_account_detected = false;
  bool normalization_required = false;
  std::vector<std::string> profile_override_warnings;
  std::vector<std::string> environment_conflicts;
  std::string config_path;
  std::string detail;
};

// What the adapters read of a connection record.
struct AdapterConnection {
  std::string id;
  std::string name;
  Provider provider = Provider::Codex;
  ConnectionKind kind = ConnectionKind::Zelk;
  std::string api_endpoint;
  std::optional<std::string> model;
  std::optional<std::string> reasoning_effort;
};

// What an adapter reaches outside its files; replaceable in tests.
struct AdapterServices {
  // The keychain copy of a connection's API key; none when it cannot be read or does not exist.
  std::function<std::optional<SecretString>(std::string_view connection_id)> connection_key;
  // A variable of the application's own environment.
  std::function<std::optional<std::string>(const std::string& name)> environment;
  // Runs a program for login detection (no shell, stdin closed, output limited), ended when it has
  // not finished within the time limit.
  std::function<ProgramOutput(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit)> run_program;
  // How long one login detection may wait for the programs it asks, all of them together.
  std::chrono::milliseconds login_probe_limit = std::chrono::seconds(10);
  // Shares a `claude` login question already being asked with whoever asks the same meanwhile; none
  // asks every time.
  std::shared_ptr<SharedProbe> shared_probe;
};

// The process environment and real programs, whose `claude` questions are shared process-wide; no
// connection keys until a lookup is given.
AdapterServices default_adapter_services();

// The tool's variables set to a non-blank value in the application's environment, in table order.
std::vector<std::string> environment_conflicts(Provider provider, const AdapterServices& services);

class ProviderAdapter {
 public:
  ProviderAdapter(std::filesystem::path config_dir, std::filesystem::path home_dir, AdapterServices services);
  virtual ~ProviderAdapter() = default;
  ProviderAdapter(const ProviderAdapter&) = delete;
  ProviderAdapter& operator=(const ProviderAdapter&) = delete;

  virtual Provider provider() const = 0;
  virtual std::vector<std::filesystem::path> managed_paths() const = 0;
  // Never fails: every unreadable source counts as no login.
  virtual bool detect_official_login() const = 0;
  // Never fails: problems become the mode `invalid` with a sentence.
  virtual ProviderRuntimeStatus inspect_live_config(const std::vector<AdapterConnection>& connections,
                                                    const std::optional<std::string>& active_connection_id) const = 0;
  virtual LiveSettings read_live_settings() const = 0;
  virtual PreparedConfig render_managed_config(const AdapterConnection& connection, std::string_view api_key) const = 0;
  virtual PreparedConfig render_official_config(const std::optional<Baseline>& baseline) const = 0;
  virtual void validate_prepared_config(const PreparedConfig& prepared) const = 0;

  const std::filesystem::path& config_dir() const { return config_dir_; }
  const std::filesystem::path& home_dir() const { return home_dir_; }

 protected:
  // The status fields every inspection shares (provider, official login, environment, shown path).
  ProviderRuntimeStatus base_status(std::string config_path) const;
  // The connection whose key (and, unless it is the active one, endpoint) equals the live values.
  const AdapterConnection* match_connection(const std::vector<AdapterConnection>& connections,
                                            const std::optional<std::string>& active_connection_id,
                                            const std::optional<std::string>& endpoint,
                                            const std::optional<std::string>& token) const;
  const AdapterServices& services() const { return services_; }

 private:
  std::filesystem::path config_dir_;
  std::filesystem::path home_dir_;
  AdapterServices services_;
};

}  // namespace orvane
