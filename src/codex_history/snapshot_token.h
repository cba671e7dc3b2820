#pragma once
// The snapshot token of a plan: a SHA-256 over every value that the plan read and would change, so
// that an apply can tell whether anything changed since the preview.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "codex_history/file_plans.h"

namespace orvane {

// The token's one SHA-256, fed in the order the plan is built: the target, then each rollout file with
// a changed line as soon as the file has been read (its lines' texts are not kept afterwards), then
// what `finish` takes from the finished plan.
class SnapshotTokenHash {
 public:
  explicit SnapshotTokenHash(std::string_view target);
  // The file's path, its fingerprint, and each changed line's number and text as read.
  void add_rollout(const std::filesystem::path& path, std::string_view fingerprint,
                   const std::vector<std::pair<uint64_t, std::string>>& original_lines);
  // The databases, the global state and the skipped files of the finished plan; the token.
  std::string finish(const std::vector<DatabasePlan>& databases, const std::optional<GlobalStatePlan>& global_state,
                     const std::vector<std::string>& skipped_locked_files);

 private:
  void feed(std::string_view field) { hash_.update_length_prefixed(field); }
  Sha256Stream hash_;
};

// Renderings fed into the token: an integer in decimal, a double in its shortest round-trip form with at
// least one digit after the point ("1700000000.0"), exponent form below 1e-4 and from 1e16 ("1e16").
std::string render_double(double value);
std::string render_nullable_int(const std::optional<int64_t>& value);

}  // namespace orvane
