#pragma once
// Switching one tool to one connection, as a transaction over the tool's own files: every check that
// can be made is made before anything is written, the new files are rendered and validated, the
// current files are sealed in a pre-switch backup, the files are written only if nobody changed them
// since rendering and are read back, the database is committed in one transaction, and a failure
// after the backup puts the backup back, verifies it and says so.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "local_state/provider.h"
#include "configuration/config_backups.h"
#include "provider_adapter/provider_adapter.h"
#include "provider_adapter/tool_access.h"
#include "zelk_api/remote_api_keys.h"

namespace orvane {

inline constexpr std::string_view kAlreadyOfficial = "官方 Connection 已经是当前目标";
inline constexpr std::string_view kAlreadyManaged = "该 Connection 已经是当前目标";

struct ActivationResult {
  std::string connection_id;
  std::string connection_name;
  Provider provider = Provider::Codex;
  std::optional<std::string> backup_id;  // none when nothing was written
  std::vector<std::string> changed_files;
  std::string restart_hint;
  // When the switch was committed (RFC 3339 text); none when nothing was written.
  std::optional<std::string> activated_at;
  // The tool's live configuration as it stands once the switch is done, so that the caller can show
  // it without asking the relay for a whole snapshot; none when it could not be read then.
  std::optional<ProviderRuntimeStatus> provider_status;
};

// What activation asks of the relay service. The application's implementation goes to the signed-in
// server; each call throws the relay client's AppError.
class ActivationRemote {
 public:
  virtual ~ActivationRemote() = default;
  virtual void resolve_service_endpoint() = 0;
  // None when the service no longer has the key.
  virtual std::optional<RemoteApiKey> fetch_remote_api_key(int64_t key_id) = 0;
  virtual std::string require_session_server_url() = 0;
  // The public settings' API base URL, when the service names one.
  virtual std::optional<std::string> fetch_public_settings() = 0;
};

struct SwitchingContext {
  BackupContext backups;  // database, keychain, backups directory, home directory, file operations
  ToolAccess tools;
  ActivationRemote* remote = nullptr;
};

// The whole switch to a stored connection id or to "official:{provider}". The tool's live state is
// read again after its switch lock is let go.
ActivationResult activate_connection_inner(const SwitchingContext& ctx, std::string_view connection_id);

}  // namespace orvane
