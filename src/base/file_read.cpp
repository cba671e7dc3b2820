#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/file_error.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

// How far a buffer grows at a time when the file turns out longer than its size said.
constexpr size_t kReadBlock = 64 * 1024;

std::string limit_text(size_t max_bytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  if (max_bytes >= kMiB && max_bytes % kMiB == 0) return fmt::format("{} MiB", max_bytes / kMiB);
  return fmt::format("{} 字节", max_bytes);
}

std::string refusal_text(FileRefusal reason, const std::filesystem::path& path, size_t max_bytes) {
  const std::string shown = utf8_lossy(path.native());
  if (reason == FileRefusal::NotRegularFile) {
    return fmt::format("{} 不是普通文件，已停止读取", shown);
  }
  return fmt::format("{} 大于 {}，已停止读取", shown, limit_text(max_bytes));
}

}  // namespace

FileRefusedError::FileRefusedError(FileRefusal reason, const std::filesystem::path& path, size_t max_bytes)
    : AppError(Kind::Io, refusal_text(reason, path, max_bytes)), reason_(reason) {}

std::optional<FileContents> read_file_if_exists(const std::filesystem::path& path, size_t max_bytes) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError(errno, path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(errno, path);
  // A folder is reported as the system would on reading it, so the user hears it is a folder.
  if (S_ISDIR(info.st_mode)) throw FileError(EISDIR, path);
  if (!S_ISREG(info.st_mode)) throw FileRefusedError(FileRefusal::NotRegularFile, path, max_bytes);
  if (info.st_size > 0 && static_cast<uintmax_t>(info.st_size) > max_bytes) {
    throw FileRefusedError(FileRefusal::TooLarge, path, max_bytes);
  }

  FileContents out;
  out.mode = info.st_mode;
  // Room for the whole file and the one byte that shows its end, so a file that keeps its size is
  // read without moving its bytes (which may be a secret) to a larger buffer.
  out.bytes.reserve(static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1);
  for (;;) {
    const size_t used = out.bytes.size();
    // A file that grew, or one whose size the system does not know (as in /proc).
    if (used == out.bytes.capacity()) out.bytes.reserve(used + kReadBlock);
    // One byte beyond the limit is enough to know the file is larger than allowed.
    const size_t room = std::min(out.bytes.capacity() - used, max_bytes + 1 - used);
    out.bytes.resize(used + room);
    const ssize_t n = ::read(fd.get(), out.bytes.data() + used, room);
    if (n < 0) {
      const int error = errno;
      out.bytes.resize(used);
      if (error == EINTR) continue;
      throw FileError(error, path);
    }
    out.bytes.resize(used + static_cast<size_t>(n));
    if (n == 0) break;
    if (out.bytes.size() > max_bytes) throw FileRefusedError(FileRefusal::TooLarge, path, max_bytes);
  }
  return out;
}

std::string read_whole_file(const std::filesystem::path& path, size_t max_bytes) {
  std::optional<FileContents> file = read_file_if_exists(path, max_bytes);
  if (!file) throw FileError(ENOENT, path);
  return std::move(file->bytes);
}

}  // namespace orvane
