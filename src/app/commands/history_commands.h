#pragma once
// The page's Codex history commands: preview, migrate, list backups, restore.
#include <optional>
#include <string>

#include "app/command_table.h"
#include "codex_history/codex_locations.h"

namespace orvane {

struct AppState;

// The Codex home of the configuration directories, the SQLite home and the history backup directory
// (created, mode 0700).
CodexLocations resolve_codex_history_paths(AppState& state);

void register_codex_history_commands(CommandRegistry& registry);

// At start-up, before any command runs: our stale temporary files in the history backup directory go,
// and a history migration or restore that an earlier process did not live to finish is undone (or
// finished) from its backup. Returns the line for the crash log when there was something to do.
std::optional<std::string> recover_interrupted_history(AppState& state);

}  // namespace orvane
