/*
 * Wraps the real rename and removal with the test hooks. A hook that throws stops the call before
 * the system call runs, and a target's rename count rises only after a rename that did not throw.
 */
#include "support/scripted_file_operations.h"

#include <cerrno>

#include "base/file_error.h"

namespace orvane::testing {

void ScriptedFileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (before_rename) before_rename(to);
  FileOperations::rename(from, to);
  ++renames[to];
  if (after_rename) after_rename(to);
}

void ScriptedFileOperations::remove_file(const std::filesystem::path& path) {
  if (before_remove) before_remove(path);
  FileOperations::remove_file(path);
}

void fail_as_disk_full() { throw FileError(ENOSPC, {}); }

}  // namespace orvane::testing
