#pragma once
// The page's Codex history commands: preview, migrate, list backups, restore.
#include <optional>
#include <string>

#include "base/json.h"
#include "codex_history/codex_locations.h"

namespace orvane {

struct AppState;
class CommandCall;

// The Codex home of the configuration directories, the SQLite home and the history backup directory
// (created, mode 0700).
CodexLocations resolve_codex_history_paths(AppState& state);

Json preview_codex_history_migration_command(CommandCall& call);
Json migrate_codex_history_command(CommandCall& call);
Json list_codex_history_backups_command(CommandCall& call);
Json restore_codex_history_command(CommandCall& call);

// At start-up, before any command runs: our stale temporary files in the history backup directory go,
// and a history migration or restore that an earlier process did not live to finish is undone (or
// finished) from its backup. Returns the line for the crash log when there was something to do.
std::optional<std::string> recover_interrupted_history(AppState& state);

}  // namespace orvane
