#include "base/atomic_write.h"

#include <cerrno>

#include "base/app_error.h"
#include "base/os_random.h"

namespace orvane {

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// Creates "{dir}/.{name}.tmp-{random}" exclusively; retries the rare name collision.
int create_temp_file(FileOperations& ops, const std::filesystem::path& dir, const std::string& name,
                     std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp_path = dir / ("." + name + ".tmp-" + os_random_hex(8));
    const int fd = ops.create_new_file(temp_path, kPrivateFileMode);
    if (fd >= 0) return fd;
  }
  throw AppError::io_errno(EEXIST);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           std::optional<mode_t> mode, FileOperations& ops) {
  const std::filesystem::path parent = path.parent_path();
  if (!path.has_filename() || parent.empty() || parent == path) throw message_error(kPathWithoutParent);

  ops.create_directories(parent);
  ops.set_mode(parent, kPrivateDirMode);

  std::filesystem::path temp_path;
  int fd = create_temp_file(ops, parent, path.filename().string(), temp_path);
  try {
    ops.write_all(fd, contents);
    ops.sync_file(fd);
    if (mode) ops.set_file_mode(fd, *mode);
    const int closing = fd;
    fd = -1;
    ops.close_file(closing);
    ops.rename(temp_path, path);
  } catch (...) {
    if (fd >= 0) {
      try {
        ops.close_file(fd);
      } catch (const AppError&) {  // the first failure is the one reported
      }
    }
    try {
      ops.remove_file(temp_path);
    } catch (const AppError&) {
    }
    throw;
  }
  // The new contents are in place; make the rename itself survive a crash.
  ops.sync_directory(parent);
}

void write_owner_only_file(const std::filesystem::path& path, std::string_view contents, FileOperations& ops) {
  write_file_atomically(path, contents, kPrivateFileMode, ops);
}

}  // namespace orvane
