#pragma once
// The page's Codex history commands: preview, migrate, list backups, restore.
#include "app/command_table.h"
#include "codex_history/codex_locations.h"

namespace orvane {

struct AppState;

// The Codex home of the configuration directories, the SQLite home and the history backup directory
// (created, mode 0700).
CodexLocations resolve_codex_history_paths(AppState& state);

void register_codex_history_commands(CommandRegistry& registry);

}  // namespace orvane
