#include "base/sqlite_private_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/file_read.h"
#include "base/unique_fd.h"

namespace orvane {

namespace {

// The files SQLite reads beside a database, by the suffix it appends to the database's name.
constexpr const char* kCopiedCompanions[] = {"-wal", "-journal"};
constexpr size_t kCopyBlockBytes = size_t{1} << 20;
// The wal-index header with the checkpoint information after it: a commit or a checkpoint of the
// other program always changes it, even when the file times still show the same tick of the clock.
constexpr size_t kWalIndexHeaderBytes = 136;

// What a write of the other program changes in a file it keeps: its size or its times, or the file
// itself when it was replaced.
struct CopyStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const CopyStamp& o) const {
    return present == o.present && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

CopyStamp stamp_of(const struct stat& info) {
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// The stamp of what is at `path` now; absent when nothing is.
CopyStamp stamp_at(const std::filesystem::path& path, const std::filesystem::path& shown) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    throw FileError(errno, shown);
  }
  return stamp_of(info);
}

struct CopySource {
  std::filesystem::path path;
  std::filesystem::path shown;  // how failures name it: the database by the name the caller gave
  std::string suffix;
  UniqueFd fd;  // holds nothing when the file is not there
  CopyStamp stamp;
};

// Opens without waiting (a FIFO's open would wait for a writer) and refuses what is not a regular file.
CopySource open_copy_source(const std::filesystem::path& path, const std::filesystem::path& shown, std::string suffix,
                            bool required, uintmax_t max_bytes) {
  CopySource source{path, shown, std::move(suffix), UniqueFd(), {}};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT && !required) return source;
    throw FileError(errno, shown);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw FileError(errno, shown);
  if (!S_ISREG(info.st_mode)) throw FileRefusedError(FileRefusal::NotRegularFile, shown, static_cast<size_t>(max_bytes));
  source.stamp = stamp_of(info);
  source.fd = std::move(fd);
  return source;
}

// The other program's wal-index header, or nothing when there is no such regular file. Only read:
// this is the file that opening the database read-only would have written.
std::string wal_index_header(const std::filesystem::path& shm) {
  const UniqueFd fd(::open(shm.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string header(kWalIndexHeaderBytes, '\0');
  const ssize_t read = ::pread(fd.get(), header.data(), header.size(), 0);
  header.resize(read > 0 ? static_cast<size_t>(read) : 0);
  return header;
}

void write_copy_bytes(int fd, const char* bytes, size_t size, const std::filesystem::path& target) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, target);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

// Copies the first `source.stamp.size` bytes: a file that grows or shrinks meanwhile has another
// stamp afterwards, and the copy is taken again.
void copy_source(const CopySource& source, const std::filesystem::path& target, std::vector<char>& buffer,
                 std::chrono::steady_clock::time_point deadline) {
  const UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) throw FileError(errno, target);
  off_t offset = 0;
  while (offset < source.stamp.size) {
    if (std::chrono::steady_clock::now() > deadline) throw AppError::io("复制数据库超过时间上限，已停止读取");
    const size_t wanted = std::min(buffer.size(), static_cast<size_t>(source.stamp.size - offset));
    const ssize_t got = ::pread(source.fd.get(), buffer.data(), wanted, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, source.shown);
    }
    if (got == 0) break;
    write_copy_bytes(out.get(), buffer.data(), static_cast<size_t>(got), target);
    offset += got;
  }
}

}  // namespace

SqlitePrivateCopy::SqlitePrivateCopy(PrivateCopyFolder folder)
    : folder_(std::move(folder)), database_(folder_.path() / "database.sqlite") {}

SqlitePrivateCopy SqlitePrivateCopy::make(const std::filesystem::path& database, const std::filesystem::path& parent,
                                          const SqliteCopyBounds& bounds) {
  // SQLite follows a link to the database and looks for the log beside the file it reaches.
  std::error_code ec;
  const std::filesystem::path source = std::filesystem::canonical(database, ec);
  if (ec) throw FileError(ec.value(), database);

  SqlitePrivateCopy copy{PrivateCopyFolder::make(parent)};

  std::vector<char> buffer(kCopyBlockBytes);
  const std::filesystem::path shm = source.string() + "-shm";
  for (int attempt = 0; attempt < std::max(bounds.attempts, 1); ++attempt) {
    std::vector<CopySource> sources;
    sources.push_back(open_copy_source(source, database, "", true, bounds.max_bytes));
    for (const char* suffix : kCopiedCompanions) {
      const std::filesystem::path companion = source.string() + suffix;
      sources.push_back(open_copy_source(companion, companion, suffix, false, bounds.max_bytes));
    }
    uintmax_t total = 0;
    for (const CopySource& s : sources) total += static_cast<uintmax_t>(s.stamp.size);
    if (total > bounds.max_bytes) {
      throw FileRefusedError(FileRefusal::TooLarge, database, static_cast<size_t>(bounds.max_bytes));
    }
    const std::string header_before = wal_index_header(shm);

    // The database first: a checkpoint that runs meanwhile only writes pages the log still holds,
    // unless the log starts over, which the stamps and the wal-index header show.
    for (const CopySource& s : sources) {
      const std::filesystem::path target = copy.database_.string() + s.suffix;
      if (s.fd.valid()) {
        copy_source(s, target, buffer, bounds.deadline);
      } else {
        std::filesystem::remove(target, ec);  // left by an earlier attempt
      }
    }

    bool unchanged = wal_index_header(shm) == header_before;
    for (const CopySource& s : sources) unchanged = unchanged && stamp_at(s.path, s.shown) == s.stamp;
    if (unchanged) return copy;
  }
  throw AppError::io("数据库在复制期间一直被写入，请稍后重试");
}

}  // namespace orvane
