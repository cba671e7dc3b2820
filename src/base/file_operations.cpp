/*
 * Holds the default, system-call bodies for FileOperations: each step runs one POSIX call and
 * turns a failure into a FileError carrying errno. Calls given a path name it in the error, while
 * calls on a descriptor go through `fail()` with an empty path. `system_file_operations` hands out
 * one shared instance.
 */
#include "base/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_error.h"
#include "base/temporary_files.h"

namespace orvane {

namespace {
// A call on a descriptor knows no name: the writer that opened it names the file.
[[noreturn]] void fail(const std::filesystem::path& path = {}) { throw FileError(errno, path); }
}  // namespace

// Uses the error_code overload, so the failure's code value becomes the FileError's errno number
// instead of surfacing as a filesystem_error.
void FileOperations::create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw FileError(ec.value(), dir);
}

void FileOperations::set_mode(const std::filesystem::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) fail(path);
}

UniqueFd FileOperations::create_new_file(const std::filesystem::path& path, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  // A taken name returns the empty descriptor rather than throwing, so the caller can try another
  // name.
  if (!fd.valid() && errno != EEXIST) fail();
  return fd;
}

// write may store fewer bytes than asked, so the loop resumes from `written`; an interrupted call
// is retried.
void FileOperations::write_all(int fd, std::string_view bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
    }
    written += static_cast<size_t>(n);
  }
}

void FileOperations::sync_file(int fd) {
  if (::fsync(fd) != 0) fail();
}

void FileOperations::set_file_mode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) fail();
}

void FileOperations::set_file_modified_time(int fd, const struct timespec& modified) {
  // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
  if (::futimens(fd, times) != 0) fail();
}

void FileOperations::close_file(UniqueFd fd) {
  // An EINTR from close is not reported as a failure.
  if (fd.close() != 0 && errno != EINTR) fail();
}

void FileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The error names the destination rather than the source.
  if (::rename(from.c_str(), to.c_str()) != 0) fail(to);
}

void FileOperations::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path);
}

void FileOperations::sync_directory(const std::filesystem::path& dir) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) fail(dir);
}

void FileOperations::remove_stale_temporaries(const std::filesystem::path& dir) {
  ::orvane::remove_stale_temporaries(dir, process_start_time());
}

FileOperations& system_file_operations() {
  static FileOperations operations;
  return operations;
}

}  // namespace orvane
