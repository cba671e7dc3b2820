/*
 * Wires every command module into the registry by calling each module's register function once, in
 * a fixed order. The registry is the only state these calls share: each call adds its module's
 * commands to it, so a module left out of this list has no commands the dispatcher can reach.
 */
#include "app/commands.h"

#include "app/launch_at_login.h"
#include "app/commands/shell_commands.h"
#include "app/commands/history_commands.h"
#include "app/commands/storage_commands.h"
#include "app/commands/config_directory_commands.h"
#include "app/commands/switching_commands.h"
#include "app/commands/relay_data_commands.h"
#include "app/commands/session_commands.h"
#include "app/commands/diagnostics_commands.h"
#include "app/commands/tray_commands.h"
#include "app/commands/model_catalog_commands.h"
#include "app/commands/connectivity_commands.h"
#include "app/commands/import_commands.h"
#include "app/commands/dashboard_commands.h"
#include "app/commands/connection_commands.h"

namespace orvane {

// Calls fifteen module registrations in turn; the order here is the order in which their entries
// reach the registry.
void register_all_commands(CommandRegistry& registry) {
  register_shell_commands(registry);
  register_session_commands(registry);
  register_relay_data_commands(registry);
  register_launch_commands(registry);
  register_config_directory_commands(registry);
  register_codex_history_commands(registry);
  register_codex_storage_commands(registry);
  register_switching_commands(registry);
  register_diagnostics_commands(registry);
  register_tray_commands(registry);
  register_model_catalog_commands(registry);
  register_connectivity_commands(registry);
  register_import_commands(registry);
  register_dashboard_commands(registry);
  register_connection_commands(registry);
}

}  // namespace orvane
