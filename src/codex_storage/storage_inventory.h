#pragma once
// The read-only picture of the Codex tool's local storage: sessions with titles, times and sizes, the
// bytes of active and archived sessions, the cleanable cache targets, whether Codex runs and which
// command-line program answers. Nothing is written and no lock is taken.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/codex_running.h"
#include "codex_storage/codex_cli.h"
#include "codex_storage/storage_records.h"

namespace orvane {

// What the storage commands ask of the machine; tests put their own in.
struct CodexStorageContext {
  CodexRunningCheck codex_running;
  // Where set, the scan starts the running check with this (the check runs by itself, as a child
  // process) and asks the returned function for the answer once the rest is done, instead of calling
  // `codex_running` on a thread beside the walk.
  std::function<std::function<bool()>()> start_codex_running;
  std::vector<std::string> cli_candidates;
  std::chrono::milliseconds probe_time_limit{std::chrono::seconds(15)};
  // A session command that has not ended by then is killed with what it started.
  std::chrono::milliseconds action_time_limit{std::chrono::seconds(120)};
};

// The running check and the program candidates of this machine for the user whose home is given.
CodexStorageContext system_storage_context(const std::optional<std::filesystem::path>& home);

struct StorageScan {
  CodexStorageInventory inventory;
  std::optional<CodexCli> cli;
};

// Thread index, active and archived sessions, sort, program probe, time, running check, cache
// targets, in this order.
StorageScan scan_codex_storage(const std::filesystem::path& codex_home, const CodexStorageContext& context);

inline CodexStorageInventory build_storage_inventory(const std::filesystem::path& codex_home,
                                                     const CodexStorageContext& context) {
  return scan_codex_storage(codex_home, context).inventory;
}

}  // namespace orvane
