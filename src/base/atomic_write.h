#pragma once
// Replacing a file so that readers see either the old or the new contents, never a mix: a temporary
// file in the same directory (named by our rule, base/temporary_files.h, after the leftovers of
// earlier processes there are removed), written, given its mode and time, synced, renamed over the
// target, and the directory synced. The parent directory is created when missing and set to 0700 on
// every call, unless it belongs to another program.
// A path that is a symbolic link (a configuration file kept with the user's dotfiles) is written
// through: the file the link leads to is replaced in its own directory and the link stays.
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_operations.h"

namespace orvane {

inline constexpr std::string_view kPathWithoutParent = "配置文件路径缺少父目录";

// The file a write to `path` replaces: `path` itself, or the end of its chain of symbolic links. A link
// that leads nowhere throws AppError Message "{path} 是指向不存在位置的符号链接，已停止写入；..."; other
// failures to follow it throw AppError Io.
std::filesystem::path resolve_write_target(const std::filesystem::path& path);

struct AtomicWriteOptions {
  // Without a mode the file keeps the temporary file's 0600.
  std::optional<mode_t> mode;
  // The new file's modification time, given to the temporary file before the rename, so that the file
  // never holds its new bytes with another time. A failure to set it is ignored.
  std::optional<struct timespec> modified;
  // Our own folders are created when missing and tightened to 0700. A folder of another program (the
  // Codex sessions) is used as it is: it must exist, and its mode stays.
  bool own_parent = true;
};

// Without a mode the file keeps the temporary file's 0600. On failure the temporary file is removed
// and the target is left as it was. Throws AppError (Io, or Message for a path without a parent).
void write_file_atomically(const std::filesystem::path& path, std::string_view contents,
                           std::optional<mode_t> mode = std::nullopt,
                           FileOperations& ops = system_file_operations());

// The same replacement for contents produced in pieces: they pass through a fixed buffer into the
// temporary file, and only `commit` puts the file in place. Without a commit (a failure on the way,
// an exception) the destructor removes the temporary file and the target stays as it was.
class AtomicFileWriter {
 public:
  AtomicFileWriter(const std::filesystem::path& path, std::optional<mode_t> mode = std::nullopt,
                   FileOperations& ops = system_file_operations());
  AtomicFileWriter(const std::filesystem::path& path, const AtomicWriteOptions& options,
                   FileOperations& ops = system_file_operations());
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view bytes);
  // Puts the file in place. A failure of the folder sync after the rename still throws, but the new
  // contents are then in place: `replaced()` tells the two kinds of failure apart.
  void commit();
  bool replaced() const { return done_; }

 private:
  void flush();
  void discard() noexcept;

  std::filesystem::path path_;
  std::filesystem::path temp_path_;
  AtomicWriteOptions options_;
  FileOperations& ops_;
  UniqueFd fd_;
  std::string buffer_;
  bool done_ = false;
};

// `write_file_atomically` with mode 0600.
void write_owner_only_file(const std::filesystem::path& path, std::string_view contents,
                           FileOperations& ops = system_file_operations());

}  // namespace orvane
