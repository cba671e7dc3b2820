#pragma once
// Cleaning chosen entries of the cache whitelist under the storage lock, reporting the space freed
// and one failure per entry that could not be cleaned completely.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "codex_history/codex_running.h"
#include "codex_storage/storage_records.h"

namespace orvane {

struct CacheCleanupRequest {
  std::vector<std::string> target_ids;
  bool acknowledge_permanent_cleanup = false;
};

struct CodexCacheCleanupResult {
  std::vector<std::string> cleaned_target_ids;
  uint64_t reclaimed_bytes = 0;
  std::vector<CodexStorageFailure> failures;
};

CodexCacheCleanupResult clean_codex_cache(const std::filesystem::path& codex_home, const CacheCleanupRequest& request,
                                          const CodexRunningCheck& codex_running);

}  // namespace orvane
