#pragma once
// The page's form of the Codex storage results.
#include <string>

#include "base/json.h"
#include "codex_storage/cache_cleaning.h"
#include "codex_storage/session_management.h"
#include "codex_storage/storage_records.h"

namespace orvane {

// The inventory as the page receives it, as JSON text: scannedAt, codexRunning, cliAvailable, cliVersion,
// activeBytes, archivedBytes, sessions, cacheTargets, warnings.
std::string inventory_page_text(const CodexStorageInventory& inventory);
// action, succeededSessionIds, failures.
Json to_json(const CodexSessionActionResult& result);
// cleanedTargetIds, reclaimedBytes, failures.
Json to_json(const CodexCacheCleanupResult& result);

}  // namespace orvane
