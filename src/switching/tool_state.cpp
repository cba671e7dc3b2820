#include "switching/tool_state.h"

#include <fmt/format.h>

#include "local_state/connection_rows.h"
#include "configuration/config_backups.h"
#include "base/app_error.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/adapter_records.h"
#include "local_state/official_connections.h"

namespace orvane {

ToolState evaluate_tool_state(Database& db, const ProviderAdapter& adapter) {
  ToolState state;
  state.active_setting = active_connection_setting(db, adapter.provider());
  state.connections = list_connections(db);
  state.live = adapter.inspect_live_config(adapter_connections(state.connections), state.active_setting);
  return state;
}

namespace {

// What a reading of a tool rests on: the files a switch of the tool writes and its active setting. A
// file that cannot be fingerprinted counts as its own state (none).
struct ToolGround {
  std::vector<std::optional<FileFingerprint>> files;
  std::optional<std::string> active;

  bool operator==(const ToolGround&) const = default;
};

ToolGround tool_ground(Database& db, const ProviderAdapter& adapter) {
  ToolGround ground;
  for (const auto& path : adapter.managed_paths()) {
    try {
      ground.files.emplace_back(file_fingerprint(path));
    } catch (const AppError&) {
      ground.files.emplace_back(std::nullopt);
    }
  }
  ground.active = active_connection_setting(db, adapter.provider());
  return ground;
}

// Unlocked readings of a tool tried before one is taken under its lock.
constexpr int kUnlockedReadings = 3;

}  // namespace

ToolState settled_tool_state(Database& db, const ProviderAdapter& adapter, SwitchLock& switch_lock,
                             std::optional<HeldSwitchLock>& lock) {
  for (int reading = 1; reading <= kUnlockedReadings; ++reading) {
    const ToolGround seen = tool_ground(db, adapter);
    ToolState state = evaluate_tool_state(db, adapter);
    lock.emplace(switch_lock);
    // The reading's own setting must be the one seen too: it was read a moment after the files.
    if (state.active_setting == seen.active && tool_ground(db, adapter) == seen) return state;
    lock.reset();
  }
  lock.emplace(switch_lock);
  return evaluate_tool_state(db, adapter);
}

BackupLabel backup_label_for(const ToolState& state) {
  const ProviderRuntimeStatus& live = state.live;
  BackupLabel label;
  label.connection_id =
      live.active_connection_id.value_or(fmt::format("{}:{}", provider_runtime_mode_text(live.mode),
                                                     provider_text(live.provider)));
  switch (live.mode) {
    case ProviderRuntimeMode::Official:
      label.connection_name = official_connection_name(live.provider);
      break;
    case ProviderRuntimeMode::Zelk:
      label.connection_name = "桌面端托管配置";
      for (const ConnectionRecord& c : state.connections) {
        if (live.active_connection_id && c.id == *live.active_connection_id) {
          label.connection_name = c.name;
          break;
        }
      }
      break;
    case ProviderRuntimeMode::External:
      label.connection_name = "外部或 CCS 配置";
      break;
    case ProviderRuntimeMode::Unconfigured:
      label.connection_name = "未配置";
      break;
    case ProviderRuntimeMode::Invalid:
      label.connection_name = "格式无效的配置";
      break;
  }
  return label;
}

}  // namespace orvane
