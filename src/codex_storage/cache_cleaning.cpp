/*
 * Validates a cleanup request against the whitelist, then removes each chosen entry's paths below
 * the Codex home while holding the storage lock. The space freed is measured per entry as its size
 * before minus its size after. An entry counts as cleaned only when none of its paths reported a
 * reason for failing.
 */
#include "codex_storage/cache_cleaning.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/app_error.h"
#include "codex_history/codex_locations.h"
#include "codex_history/operation_lock.h"
#include "codex_storage/cache_whitelist.h"
#include "codex_storage/contained_paths.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCleanAction = "清理缓存";

// Throws unless cleanup is acknowledged, at least one id is given and every id is on the
// whitelist; a repeated id keeps only its first place.
std::vector<const CacheWhitelistEntry*> checked_targets(const CacheCleanupRequest& request) {
  if (!request.acknowledge_permanent_cleanup) throw message_error("清理缓存前必须明确确认");
  if (request.target_ids.empty()) throw message_error("请至少选择一项缓存");
  std::vector<const CacheWhitelistEntry*> targets;
  for (const auto& id : request.target_ids) {
    const CacheWhitelistEntry* entry = find_cache_whitelist_entry(id);
    if (entry == nullptr) throw message_error("缓存清理目标不在安全白名单中");
    if (std::find(targets.begin(), targets.end(), entry) == targets.end()) targets.push_back(entry);
  }
  return targets;
}

}  // namespace

CodexCacheCleanupResult clean_codex_cache(const fs::path& codex_home, const CacheCleanupRequest& request,
                                          const CodexRunningCheck& codex_running) {
  const auto targets = checked_targets(request);
  codex_running_error(codex_running, kCleanAction);
  OperationLock lock = acquire_storage_lock(codex_home);
  // Checked again once the lock is held, since Codex could have started while the lock was being
  // taken.
  codex_running_error(codex_running, kCleanAction);

  CodexCacheCleanupResult result;
  for (const CacheWhitelistEntry* target : targets) {
    const uint64_t before = total_size_of_paths(codex_home, target->paths).bytes;
    std::vector<std::string> notes;
    for (const auto relative : target->paths) {
      if (auto why = remove_below(codex_home, fs::path(relative))) {
        notes.push_back(fmt::format("{}: {}", path_text(codex_home / relative), *why));
      }
    }
    const uint64_t after = total_size_of_paths(codex_home, target->paths).bytes;
    // A size that grew during removal counts as nothing freed rather than wrapping around.
    const uint64_t freed = before > after ? before - after : 0;
    // The total stops at the largest uint64 value instead of overflowing.
    result.reclaimed_bytes = result.reclaimed_bytes > std::numeric_limits<uint64_t>::max() - freed
                                 ? std::numeric_limits<uint64_t>::max()
                                 : result.reclaimed_bytes + freed;
    if (notes.empty()) {
      result.cleaned_target_ids.emplace_back(target->id);
    } else {
      std::string message;
      for (size_t i = 0; i < notes.size(); ++i) message += (i == 0 ? "" : "；") + notes[i];
      result.failures.push_back({std::string(target->id), std::move(message)});
    }
  }
  release_operation_lock(lock);
  return result;
}

}  // namespace orvane
