#include "base/sqlite_file_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sqlite3.h>

#include "base/app_error.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

thread_local std::optional<std::filesystem::path> refused_file;

// The devices SQLite opens by these names itself: randomness for its seeds, and a placeholder that
// keeps the standard descriptors 0 to 2 away from database files.
bool device_sqlite_reads(const char* path) {
  return std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0;
}

// Stands in for open(2) in SQLite's unix layer, which calls it with three arguments.
int open_regular_files_only(const char* path, int flags, int mode) {
  // Without O_NONBLOCK the open of a FIFO waits for its other end.
  UniqueFd fd(::open(path, flags | O_NONBLOCK, static_cast<mode_t>(mode)));
  if (!fd.valid()) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return -1;  // the owner's close leaves the errno SQLite reads
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !device_sqlite_reads(path)) {
    fd.reset();
    refused_file = path;
    errno = ENXIO;  // what opening a pipe that nobody reads answers: no such device
    return -1;
  }
  // SQLite asked for a blocking descriptor; for a regular file the flag changes nothing, but it is
  // handed back as asked.
  if ((flags & O_NONBLOCK) == 0) {
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  }
  return fd.release();
}

bool install_guard() {
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
  if (unix_vfs == nullptr || unix_vfs->iVersion < 3 || unix_vfs->xSetSystemCall == nullptr) return false;
  // The one table of system calls is shared by every variant of the unix layer ("unix", "unix-excl", ...).
  return unix_vfs->xSetSystemCall(unix_vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_regular_files_only)) ==
         SQLITE_OK;
}

}  // namespace

void guard_sqlite_file_opens() {
  static const bool guarded = install_guard();
  if (!guarded) throw AppError::io("SQLite 文件打开检查无法启用");
}

std::optional<std::filesystem::path> take_refused_sqlite_file() {
  std::optional<std::filesystem::path> file = std::move(refused_file);
  refused_file.reset();
  return file;
}

}  // namespace orvane
