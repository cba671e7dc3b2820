/*
 * Opens the file once and takes both its mode and its bytes from that descriptor, reading in 64
 * KiB chunks until end of file. read_whole_file builds on read_existing_file and turns absence
 * into an error, while read_file_within repeats the same loop with a byte ceiling checked before
 * and during reading. The descriptor is closed before any error is thrown, so a failing stat or
 * read does not leak it.
 */
#include "configuration/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/app_error.h"

namespace orvane {

std::optional<FileBytes> read_existing_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only absence maps to none; a permission or other open error throws with its own errno.
    if (errno == ENOENT) return std::nullopt;
    throw AppError::io_errno(errno);
  }
  FileBytes out;
  // The first errno is held here rather than thrown at once, so that the close below always runs.
  int failure = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else {
    out.mode = info.st_mode;
    // The fstat size only sizes the reservation; the loop reads to end of file, so a file that
    // changes size meanwhile is still read whole.
    if (info.st_size > 0) out.bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        // A read interrupted by a signal is retried rather than reported.
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (n == 0) break;
      out.bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (failure != 0) throw AppError::io_errno(failure);
  return out;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::optional<FileBytes> file = read_existing_file(path);
  // Absence is reported as ENOENT, the same error a failed open would give.
  if (!file) throw AppError::io_errno(ENOENT);
  return std::move(file->bytes);
}

std::optional<std::string> read_file_within(const std::filesystem::path& path, size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw AppError::io_errno(errno);
  std::string bytes;
  bool too_large = false;
  int failure = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (info.st_size > 0 && static_cast<uintmax_t>(info.st_size) > max_bytes) {
    too_large = true;
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (n == 0) break;
      // Example: with max_bytes 100 and 80 bytes held, a 30-byte chunk gives 110 > 100, so reading
      // stops and none is returned; a total of exactly 100 passes.
      if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
        // The file grew after it was measured.
        too_large = true;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (failure != 0) throw AppError::io_errno(failure);
  if (too_large) return std::nullopt;
  return bytes;
}

}  // namespace orvane
