#include "codex_storage/storage_inventory.h"

#include <future>
#include <memory>
#include <system_error>

#include "base/time_text.h"
#include "codex_storage/cache_whitelist.h"
#include "codex_storage/contained_paths.h"
#include "codex_storage/session_files.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Work that needs nothing of the sessions, started on a thread of its own beside the walk; where no
// thread can be started it runs when its answer is asked for. The answer is always waited for, also
// when the walk fails, so the work never outlives what it refers to.
template <typename Work>
auto beside_the_walk(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

std::vector<CodexCacheTarget> cache_targets(const fs::path& codex_home) {
  std::vector<CodexCacheTarget> targets;
  for (const auto& entry : cache_whitelist()) {
    const PathSize size = total_size_of_paths(codex_home, entry.paths);
    targets.push_back({std::string(entry.id), std::string(entry.label), std::string(entry.description),
                       std::string(entry.kind), size.bytes, size.files});
  }
  return targets;
}

}  // namespace

CodexStorageContext system_storage_context(const std::optional<fs::path>& home) {
  CodexStorageContext context;
  context.codex_running = is_codex_running;
  context.start_codex_running = [] {
    auto started = std::make_shared<StartedRunningCheck>(start_codex_running_check());
    return std::function<bool()>([started] { return started->answer(); });
  };
  context.cli_candidates = codex_cli_candidates(home, process_environment());
  return context;
}

StorageScan scan_codex_storage(const fs::path& codex_home, const CodexStorageContext& context) {
  // The running check and the program probe wait on child processes, and the cache folders are sized
  // apart from the sessions: all of them run while the sessions are walked, so the scan takes about
  // as long as the slowest of these, not their sum. The running check's pgrep is the slowest on a busy
  // machine (it reads the whole process table): it starts first, as a child process of its own, and
  // this thread collects its answer last, with no thread between the two.
  std::function<bool()> running_answer;
  std::future<bool> running;
  if (context.start_codex_running) {
    running_answer = context.start_codex_running();
  } else {
    running = beside_the_walk([&] { return context.codex_running && context.codex_running(); });
  }
  auto cli = beside_the_walk([&] { return find_codex_cli(context.cli_candidates, context.probe_time_limit); });
  auto caches = beside_the_walk([&] { return cache_targets(codex_home); });

  StorageScan scan;
  CodexStorageInventory& inventory = scan.inventory;
  StoredSessions stored = list_stored_sessions(codex_home, inventory.warnings);
  inventory.active_bytes = stored.active_bytes;
  inventory.archived_bytes = stored.archived_bytes;
  inventory.sessions = std::move(stored.sessions);

  CodexCliProbe probe = cli.get();
  scan.cli = std::move(probe.cli);
  inventory.cli_available = scan.cli.has_value();
  if (scan.cli) inventory.cli_version = scan.cli->version;
  if (!scan.cli && probe.unanswered) {
    inventory.warnings.push_back(unanswered_cli_text(*probe.unanswered, context.probe_time_limit));
  }
  inventory.scanned_at = rfc3339_utc_now();
  inventory.codex_running = running_answer ? running_answer() : running.get();
  inventory.cache_targets = caches.get();
  return scan;
}

}  // namespace orvane
