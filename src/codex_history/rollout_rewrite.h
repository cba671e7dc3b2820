#pragma once
// Guarded rewrites of Codex files: a rollout file gets some of its lines replaced only when it still
// holds exactly what was read; any file is replaced through a temporary file in its own directory.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_error.h"
#include "base/file_operations.h"
#include "codex_history/history_plan.h"
#include "codex_history/history_records.h"

namespace orvane {

// Migrating: expects `originalSegment`, writes `migratedSegment`. Reverting: the other way round.
enum class RewriteDirection { Migrate, Revert };

// Streams the file once (both digests, the replaced lines into a temporary file through one buffer),
// checks the old digest against `expected_before` and the new one against `expected_after`, re-reads
// the file to be sure it did not change meanwhile, then renames the temporary file over it with the
// file's mode and `modified` as its modification time, and syncs the directory. Returns the new content's digest. Failures
// leave the file as it was, except a failed directory sync after the rename: that throws
// `ReplacedWithoutFolderSync`, and the file then holds the new contents.
// A line is recognised by the digest of the text it must hold; the text it gets comes from `store`,
// or, for a migrated text that was not stored, is computed again from the line itself.
// A write whose new contents are in place, but whose folder could not be synced after the rename, so
// the write is reported as failed: a caller undoing its writes must undo this file too. `new_digest`
// is the SHA-256 of the contents written.
class ReplacedWithoutFolderSync : public AppError {
 public:
  ReplacedWithoutFolderSync(const AppError& cause, std::string new_digest)
      : AppError(cause), new_digest(std::move(new_digest)) {}
  std::string new_digest;
};

std::string apply_session_line_changes(const std::filesystem::path& path,
                                       const std::vector<LineChangeRecord>& changes, RewriteDirection direction,
                                       SegmentStore& store, const std::string& expected_before,
                                       const std::optional<std::string>& expected_after,
                                       const std::optional<FileTime>& modified,
                                       FileOperations& ops = system_file_operations());

// Replaces the existing global state file with `new_text`, keeping its permission bits, then sets
// `modified`; but only while the file still holds `expected_text`: its SHA-256 is compared once more
// just before the temporary file is renamed over it. On a mismatch throws `refusal` (a Message) and
// leaves the file and its directory as they were. A failed folder sync after the rename throws
// `ReplacedWithoutFolderSync`.
void write_global_state_guarded(const std::filesystem::path& path, const std::string& expected_text,
                                std::string_view new_text, const std::optional<FileTime>& modified,
                                std::string_view refusal, FileOperations& ops = system_file_operations());

}  // namespace orvane
