#pragma once
// A failed file-system call, worded for the user: which file, and why in their words ("没有权限访问
// …", "磁盘空间不足，无法写入 …"), behind the usual "本地文件操作失败：" prefix. The system's own text
// is kept only for the causes a user rarely meets.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.h"

namespace orvane {

// "{shown} 是文件夹，这里需要的是文件" and the like for `error_number` (an errno value); with an empty
// `shown` the sentence speaks of "the file" without naming it.
std::string file_failure_text(int error_number, std::string_view shown);

class FileError : public AppError {
 public:
  // The file shown by its whole path; an empty path when the call knew only a descriptor (the caller
  // that knows the file names it with `for_path`).
  FileError(int error_number, std::filesystem::path path);

  int error_number() const { return error_number_; }
  const std::filesystem::path& path() const { return path_; }

  // The same failure about `path`.
  FileError for_path(std::filesystem::path path) const { return FileError(error_number_, std::move(path)); }
  // The same failure with the file shown as `shown` (a shorter form the caller knows, "~/.codex/…").
  FileError shown_as(std::string_view shown) const { return FileError(error_number_, path_, shown); }

 private:
  FileError(int error_number, std::filesystem::path path, std::string_view shown);

  int error_number_;
  std::filesystem::path path_;
};

}  // namespace orvane
