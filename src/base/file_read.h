#pragma once
// Reading a whole file through one descriptor, so its bytes and its mode describe the same file.
// A name may lead anywhere (a pipe made where a configuration file was, a link to /dev/zero, a huge
// sparse file), and a read must still answer at once: the open never waits, whatever is not a
// regular file is refused before a byte is read, and so is a file above the caller's limit, by its
// size or by what reading finds, so an oversized file is never loaded. Symbolic links are followed
// (a tool's settings may be a link into the user's dotfiles).
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_error.h"

namespace orvane {

// The limit for every file of a tool (its configuration, its login files) and for anything read
// from another program's folders: far above any real configuration.
inline constexpr size_t kToolFileMaxBytes = size_t{10} << 20;

struct FileContents {
  std::string bytes;
  mode_t mode = 0;  // file type and permission bits
};

// Why a file was refused without being read.
enum class FileRefusal { NotRegularFile, TooLarge };

// AppError Io whose text names the file: "{path} 不是普通文件，已停止读取" or
// "{path} 大于 {limit}，已停止读取" (the limit in MiB, or in bytes when it is no whole MiB).
class FileRefusedError : public AppError {
 public:
  FileRefusedError(FileRefusal reason, const std::filesystem::path& path, size_t max_bytes);
  FileRefusal reason() const { return reason_; }

 private:
  FileRefusal reason_;
};

// None when the file does not exist. A FIFO, a device or a socket, and a file above `max_bytes`,
// throw FileRefusedError; every other failure (a folder included) throws FileError, which names the
// file and the cause.
std::optional<FileContents> read_file_if_exists(const std::filesystem::path& path, size_t max_bytes);

// The same, for a file that must exist: a missing file is a FileError too.
std::string read_whole_file(const std::filesystem::path& path, size_t max_bytes);

}  // namespace orvane
