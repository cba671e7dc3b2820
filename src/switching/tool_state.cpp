#include "switching/tool_state.h"

#include <fmt/format.h>

#include "local_state/connection_rows.h"
#include "configuration/config_backups.h"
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
