#pragma once
// The page's Codex storage commands: the inventory, session management and cache cleaning.
#include <functional>

#include "app/command_table.h"
#include "codex_storage/storage_inventory.h"

namespace orvane {

struct AppState;

// The running check and program candidates the commands use; tests put their own in.
using StorageContextSource = std::function<CodexStorageContext(AppState&)>;

// The Codex home of the configuration directories, checked as the storage commands require.
std::filesystem::path storage_codex_home(AppState& state);

void register_codex_storage_commands(CommandRegistry& registry, StorageContextSource context = {});

}  // namespace orvane
