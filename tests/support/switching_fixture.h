#pragma once
// A switching context over temporary directories: a home with the tools' configuration directories,
// a database, an in-memory keychain, scripted file operations, per-tool switch locks and an
// in-memory stand-in for the relay service's answers.
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "local_state/connection_record.h"
#include "local_state/database.h"
#include "support/memory_keychain.h"
#include "support/scripted_file_operations.h"
#include "support/temp_dir.h"
#include "switching/activation.h"

namespace orvane::testing {

// Answers as scripted; a set failure is thrown by that call.
class ScriptedActivationRemote : public ActivationRemote {
 public:
  std::map<int64_t, RemoteApiKey> keys;
  std::string server_url = "https://relay.test";
  std::optional<std::string> api_base_url;
  std::optional<AppError> endpoint_failure;
  std::optional<AppError> settings_failure;
  std::atomic<int> calls{0};

  void resolve_service_endpoint() override;
  std::optional<RemoteApiKey> fetch_remote_api_key(int64_t key_id) override;
  std::string require_session_server_url() override;
  std::optional<std::string> fetch_public_settings() override;
};

struct SwitchingFixture {
  SwitchingFixture();

  std::filesystem::path config_dir(Provider provider) const;
  std::filesystem::path codex_config() const { return config_dir(Provider::Codex) / "config.toml"; }

  // Stores a ready managed connection of `provider` bound to remote key `key_id` in group 1, with its
  // key in the keychain and the same key on the service.
  ConnectionRecord add_connection(const std::string& id, Provider provider, int64_t key_id,
                                  std::optional<std::string> model = std::nullopt,
                                  std::optional<std::string> effort = std::nullopt);

  TempDir dir;
  std::filesystem::path home;
  std::shared_ptr<Database> db;
  std::shared_ptr<MemoryKeychain> keychain;
  ScriptedFileOperations ops;
  ScriptedActivationRemote remote;
  ToolSwitchLocks locks;
  SwitchingContext ctx;
};

// A ChatGPT login in the Codex auth.json.
inline constexpr const char* kCodexChatgptAuth = R"({"auth_mode":"chatgpt","tokens":{"id_token":"x"}})";

}  // namespace orvane::testing
