#include "codex_storage/storage_inventory.h"

#include "base/time_text.h"
#include "codex_storage/cache_whitelist.h"
#include "codex_storage/contained_paths.h"
#include "codex_storage/session_files.h"

namespace orvane {

namespace fs = std::filesystem;

CodexStorageContext system_storage_context(const std::optional<fs::path>& home) {
  CodexStorageContext context;
  context.codex_running = is_codex_running;
  context.cli_candidates = codex_cli_candidates(home, process_environment());
  return context;
}

StorageScan scan_codex_storage(const fs::path& codex_home, const CodexStorageContext& context) {
  StorageScan scan;
  CodexStorageInventory& inventory = scan.inventory;
  StoredSessions stored = list_stored_sessions(codex_home, inventory.warnings);
  inventory.active_bytes = stored.active_bytes;
  inventory.archived_bytes = stored.archived_bytes;
  inventory.sessions = std::move(stored.sessions);

  scan.cli = probe_codex_cli(context.cli_candidates, context.probe_time_limit);
  inventory.cli_available = scan.cli.has_value();
  if (scan.cli) inventory.cli_version = scan.cli->version;
  inventory.scanned_at = rfc3339_utc_now();
  inventory.codex_running = context.codex_running && context.codex_running();
  for (const auto& entry : cache_whitelist()) {
    const PathSize size = total_size_of_paths(codex_home, entry.paths);
    inventory.cache_targets.push_back({std::string(entry.id), std::string(entry.label),
                                       std::string(entry.description), std::string(entry.kind), size.bytes,
                                       size.files});
  }
  return scan;
}

}  // namespace orvane
