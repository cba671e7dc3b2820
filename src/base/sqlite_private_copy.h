#pragma once
// Reading another program's SQLite database as that program last committed it, without ever writing
// to its files: the database, with its write-ahead log and its rollback journal when they are there,
// is copied into a folder of our own (mode 0700) and opened there, where SQLite may replay the log or
// roll a journal back as it needs, and may create its shared-memory file. Opening the original
// read-only instead would have SQLite write that program's shared-memory file, and opening it as
// immutable misses every row still in the log.
//
// The files are opened without waiting (whatever is not a regular file is refused), copied in
// bounded bytes and time, and copied again when the other program wrote while they were copied, so
// that the pages and the log of the copy belong to the same moment. The folder and everything in it
// are removed with this object, and also when the process ends before that or at the next start when
// it was killed outright (see base/private_copy_folder.h): the copy holds what that program keeps,
// its secrets included.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/private_copy_folder.h"

namespace orvane {

struct SqliteCopyBounds {
  // The database, its log and its journal together.
  uintmax_t max_bytes = uintmax_t{128} << 20;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Copies taken while the other program kept writing, before giving up.
  int attempts = 4;
};

class SqlitePrivateCopy {
 public:
  // Copies `database` into a new private folder below `parent`. Throws FileRefusedError when the
  // database, its log or its journal is not a regular file or the three are larger than the bound
  // together, FileError when one cannot be read or the copy cannot be written, and AppError Io
  // "复制数据库超过时间上限，已停止读取" or "数据库在复制期间一直被写入，请稍后重试".
  static SqlitePrivateCopy make(const std::filesystem::path& database, const std::filesystem::path& parent,
                                const SqliteCopyBounds& bounds = {});

  // Where a private copy goes by default (default_private_copy_parent).
  static std::filesystem::path default_parent() { return default_private_copy_parent(); }

  // The copied database; its log and journal lie beside it under the names SQLite looks for.
  const std::filesystem::path& database() const { return database_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  explicit SqlitePrivateCopy(PrivateCopyFolder folder);
  PrivateCopyFolder folder_;
  std::filesystem::path database_;
};

}  // namespace orvane
