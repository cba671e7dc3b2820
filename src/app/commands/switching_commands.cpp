#include "app/commands/switching_commands.h"

#include <mutex>

#include "local_state/backup_entry.h"
#include "app/command_call.h"
#include "configuration/config_directories.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"
#include "app/commands/relay_activation_remote.h"
#include "app/commands/switching_context.h"
#include "switching/tool_state.h"

namespace orvane {

namespace {

// A backup of the tool's current files, labelled after what the live configuration is. Holds the
// tool's switch lock so it never overlaps a switch of the same tool.
Json create_config_backup(CommandCall& call) {
  const Provider provider = call.provider("provider");
  AppState& state = call.state();
  std::scoped_lock lock(state.switch_lock(provider));
  const auto adapter = make_provider_adapter(*state.config_dirs, provider, keychain_adapter_services(state.keychain));
  const BackupLabel label = backup_label_for(evaluate_tool_state(*state.db, *adapter));
  return backup_entry_to_json(
      create_config_backup_file(backup_context(state), provider, label.connection_id, label.connection_name));
}

// Restores a backup under the tool's switch lock.
Json restore_backup_command(CommandCall& call) {
  const std::string backup_id = call.text("backupId");
  return restore_result_to_json(restore_backup(backup_context(call.state()), backup_id));
}

// Switches a tool to a stored connection or to its official account.
Json activate_connection(CommandCall& call) {
  const std::string connection_id = call.text("connectionId");
  RelayActivationRemote remote(call.state());
  return activation_result_to_json(activate_connection_inner(switching_context(call.state(), remote), connection_id));
}

}  // namespace

void register_switching_commands(CommandRegistry& registry) {
  registry.define("activate_connection", activate_connection);
  registry.define("create_config_backup", create_config_backup);
  registry.define("restore_backup", restore_backup_command);
}

}  // namespace orvane
