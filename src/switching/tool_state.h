#pragma once
// A tool's state as the switching code sees it: the "active:{provider}" setting, every connection and
// the inspection of the live files, plus the label a backup of those files gets.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "local_state/connection_record.h"
#include "local_state/database.h"
#include "local_state/switch_lock.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

struct ToolState {
  std::optional<std::string> active_setting;
  std::vector<ConnectionRecord> connections;
  ProviderRuntimeStatus live;
};

// Database errors pass on; the inspection itself never fails.
ToolState evaluate_tool_state(Database& db, const ProviderAdapter& adapter);

// evaluate_tool_state read without the tool's switch lock, returned with that lock held in `lock`
// and with the tool's files and active setting still those the state was read from. Reading may
// wait for the tool's own program (its login status), which a switch or backup of the tool must not
// wait for; a switch that lands between the reading and the lock makes it read again, and when
// switches keep landing the last reading is taken under the lock.
ToolState settled_tool_state(Database& db, const ProviderAdapter& adapter, SwitchLock& switch_lock,
                             std::optional<HeldSwitchLock>& lock);

struct BackupLabel {
  std::string connection_id;  // the live connection's id, else "{mode}:{provider}"
  std::string connection_name;
};
// Official name; the managed connection's name (or "桌面端托管配置"); "外部或 CCS 配置"; "未配置";
// "格式无效的配置".
BackupLabel backup_label_for(const ToolState& state);

}  // namespace orvane
