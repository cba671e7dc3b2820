#pragma once
// Guarded rewrites of Codex files: a rollout file gets some of its lines replaced only when it still
// holds exactly what was read; any file is replaced through a temporary file in its own directory.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex_history/history_plan.h"
#include "codex_history/history_records.h"

namespace orvane {

// Migrating: expects `originalSegment`, writes `migratedSegment`. Reverting: the other way round.
enum class RewriteDirection { Migrate, Revert };

// Streams the file once (both digests, the replaced lines into a temporary file), checks the old
// digest against `expected_before` and the new one against `expected_after`, re-reads the file to be
// sure it did not change meanwhile, then renames the temporary file over it with the file's mode and
// `modified` as its modification time. Returns the new content's digest. Failures leave the file as
// it was.
std::string apply_session_line_changes(const std::filesystem::path& path,
                                       const std::vector<SessionMetaLineChange>& changes, RewriteDirection direction,
                                       const std::string& expected_before,
                                       const std::optional<std::string>& expected_after,
                                       const std::optional<FileTime>& modified);

// Replaces the existing file with `bytes`, keeping its permission bits, then sets `modified`.
void write_file_keep_times(const std::filesystem::path& path, std::string_view bytes,
                           const std::optional<FileTime>& modified);

}  // namespace orvane
