#pragma once
// The rollout files of a Codex home: which session_meta lines name another provider, and what the
// files say about each thread (working directory, whether the user wrote anything).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/history_plan.h"

namespace orvane {

struct ThreadHead {
  std::optional<std::string> cwd;
  bool user_event = false;
};

struct RolloutScan {
  std::vector<RolloutPlan> rollouts;
  std::vector<std::string> skipped_locked_files;
  uint64_t files_scanned = 0;
  uint64_t encrypted_content_files = 0;
  // Thread heads merged over all files, by thread id.
  std::map<std::string, ThreadHead> heads;
};

// Every "rollout-*.jsonl" below `sessions` and then `archived_sessions`, in path order.
std::vector<std::filesystem::path> discover_rollout_files(const std::filesystem::path& codex_home);

RolloutScan scan_rollouts(const std::filesystem::path& codex_home, const std::string& target);

// A session_meta object written again with the target provider: compact, keys in ascending byte order.
std::string rewrite_session_meta(const SortedJson& object, const std::string& target);

}  // namespace orvane
