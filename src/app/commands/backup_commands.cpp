#include "app/commands/backup_commands.h"

#include <exception>
#include <optional>

#include "app/command_call.h"
#include "app/commands/dashboard_json.h"
#include "app/commands/switching_context.h"
#include "app/commands/switching_json.h"
#include "local_state/backup_entry.h"
#include "switching/tool_state.h"

namespace orvane {

Json create_config_backup_command(CommandCall& call) {
  const Provider provider = call.provider("provider");
  AppState& state = call.state();
  const auto adapter = state.tools.make_adapter(provider);
  // The label needs the tool's login status, asked before the lock that the backup itself holds.
  std::optional<HeldSwitchLock> tool;
  const BackupLabel label =
      backup_label_for(settled_tool_state(*state.db, *adapter, state.tools.switch_lock(provider), tool));
  return to_json(create_config_backup_file(backup_context(state), *tool, label.connection_id, label.connection_name));
}

// Restores a backup; the restore itself takes the tool's switch lock. The answer carries the tool's live
// state as the restore left it (read after the lock is let go), or null when it cannot be read now: the
// restore stands either way.
Json restore_backup_command(CommandCall& call) {
  const std::string backup_id = call.text("backupId");
  AppState& state = call.state();
  const RestoreResult result = restore_backup(backup_context(state), backup_id);
  Json out = to_json(result);
  out["providerStatus"] = nullptr;
  try {
    out["providerStatus"] = to_json(evaluate_tool_state(*state.db, *state.tools.make_adapter(result.provider)).live);
  } catch (const std::exception&) {
  }
  return out;
}

}  // namespace orvane
