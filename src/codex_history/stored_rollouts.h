#pragma once
// The rollout files that a migration or a restore rewrites, each as one record kept in a SegmentStore
// rather than in memory: its path, fingerprint, modification time and changed lines (numbers,
// providers, digests and where their texts are). Only where each record lies stays in memory, so a
// history of many thousands of sessions costs a few bytes per file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/history_records.h"
#include "codex_history/segment_store.h"

namespace orvane {

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct RolloutPlan {
  std::filesystem::path path;
  std::string fingerprint;
  std::vector<LineChangeRecord> lines;
  std::optional<FileTime> modified;
};

class StoredRollouts {
 public:
  void add(const RolloutPlan& rollout, SegmentStore& store);
  size_t size() const { return places_.size(); }
  bool empty() const { return places_.empty(); }
  // The record as added. Failures are AppError Io.
  RolloutPlan get(size_t index, SegmentStore& store) const;

 private:
  std::vector<StoredText> places_;
};

}  // namespace orvane
