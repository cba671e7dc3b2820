#pragma once
// The file-system calls behind atomic file writes. Each call is virtual with the real system call as
// its default, so a test can derive, override one step and make it fail; production code uses
// `system_file_operations()`. Every failure throws FileError (AppError Io): a call on a path names
// it, a call on a descriptor leaves the name to the writer that opened it.
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <string_view>

#include "base/unique_fd.h"

namespace orvane {

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // Creates the directory and its missing ancestors.
  virtual void create_directories(const std::filesystem::path& dir);
  // chmod; follows symbolic links like the system call.
  virtual void set_mode(const std::filesystem::path& path, mode_t mode);
  // Creates a new file that must not exist yet (O_EXCL, no symlink followed) and returns its
  // descriptor, holding nothing when the name is already taken.
  virtual UniqueFd create_new_file(const std::filesystem::path& path, mode_t mode);
  virtual void write_all(int fd, std::string_view bytes);
  virtual void sync_file(int fd);
  virtual void set_file_mode(int fd, mode_t mode);
  // futimens: sets the modification time, leaves the access time.
  virtual void set_file_modified_time(int fd, const struct timespec& modified);
  // Closes the file and reports a failure the kernel could only report at the close (a write that did
  // not reach the disk); the descriptor is closed either way.
  virtual void close_file(UniqueFd fd);
  // rename(2): atomically replaces `to` within one file system.
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Removes a file; a missing file is not an error.
  virtual void remove_file(const std::filesystem::path& path);
  // Makes a directory's entries (a finished rename) durable.
  virtual void sync_directory(const std::filesystem::path& dir);
  // Removes the temporary files that earlier processes left in `dir` (base/temporary_files.h); never
  // fails.
  virtual void remove_stale_temporaries(const std::filesystem::path& dir);
};

FileOperations& system_file_operations();

}  // namespace orvane
