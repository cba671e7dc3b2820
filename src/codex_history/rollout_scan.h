#pragma once
// The rollout files of a Codex home: which session_meta lines name another provider, and what the
// files say about each thread (working directory, whether the user wrote anything).
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "codex_history/segment_store.h"
#include "codex_history/snapshot_token.h"
#include "codex_history/stored_rollouts.h"
#include "codex_history/thread_heads.h"

namespace orvane {

struct RolloutScan {
  StoredRollouts rollouts;  // only with a store
  std::vector<std::string> skipped_locked_files;
  uint64_t files_scanned = 0;
  uint64_t files_to_change = 0;
  uint64_t lines_to_change = 0;
  uint64_t encrypted_content_files = 0;
  // Lines to rewrite by source provider ("(missing)" for none).
  std::map<std::string, uint64_t> lines_by_provider;
  // Thread heads merged over all files, by thread id.
  ThreadHeads heads;
};

// Every "rollout-*.jsonl" below `sessions` and `archived_sessions`, in path order, handed out as the
// directories are walked.
void for_each_rollout_file(const std::filesystem::path& codex_home,
                           const std::function<void(const std::filesystem::path&)>& visit);
// The same as one list.
std::vector<std::filesystem::path> discover_rollout_files(const std::filesystem::path& codex_home);

// Feeds each file with a changed line into `token` as soon as it is read. With a store, both texts of
// every changed line go there and the file's record, with the digests of both texts, is kept in
// `rollouts` (the apply needs them for the backup, the rewrite and a rollback); without one (the
// preview) a changed file is only counted.
RolloutScan scan_rollouts(const std::filesystem::path& codex_home, const std::string& target,
                          SnapshotTokenHash& token, SegmentStore* store);

// A session_meta object written again with the target provider: compact, keys in ascending byte order.
std::string rewrite_session_meta(const SortedJson& object, const std::string& target);

// The migrated text of a session_meta line as read (ending included): `rewrite_session_meta` of its
// body followed by the same ending. Throws AppError Json when the body is not a session_meta object.
std::string migrate_session_meta_line(std::string_view line, const std::string& target);

}  // namespace orvane
