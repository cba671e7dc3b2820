#pragma once
// Reading a whole file and its mode through one descriptor, so both describe the same file.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

struct FileBytes {
  std::string bytes;
  mode_t mode = 0;  // file type and permission bits
};

// None when the file does not exist; every other failure throws AppError Io.
std::optional<FileBytes> read_existing_file(const std::filesystem::path& path);
// The whole file; a missing file is an AppError Io too.
std::string read_whole_file(const std::filesystem::path& path);
// The whole file when it holds at most `max_bytes`; none when it is larger, by its size or by what
// reading finds, so an oversized file is never loaded. A missing file is an AppError Io.
std::optional<std::string> read_file_within(const std::filesystem::path& path, size_t max_bytes);

}  // namespace orvane
