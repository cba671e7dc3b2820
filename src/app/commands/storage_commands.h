#pragma once
// The page's Codex storage commands: the inventory, session management and cache cleaning.
#include <filesystem>
#include <string>

#include "base/json.h"

namespace orvane {

struct AppState;
class CommandCall;

// The Codex home of the configuration directories, checked as the storage commands require.
std::filesystem::path storage_codex_home(AppState& state);

// The inventory as JSON text, written straight (thousands of sessions).
std::string scan_codex_storage_command(CommandCall& call);
Json manage_codex_sessions_command(CommandCall& call);
Json clean_codex_cache_command(CommandCall& call);

}  // namespace orvane
