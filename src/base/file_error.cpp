/*
 * Turns an errno value and a file into the user-facing text of a FileError. A known cause picks
 * one of two sentences from `wording`: one with a slot for the file, one without it. Any other
 * cause falls back to the system's strerror text and its number. The public constructor derives
 * the shown name from the whole path, and `shown_as` reaches the private constructor to replace
 * that name.
 */
#include "base/file_error.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane {

namespace {

// Each `named` sentence holds exactly one {} slot, which fmt::format fills with the shown file.
struct Wording {
  std::string_view named;    // {} is the file
  std::string_view unnamed;  // the same without a name
};

// The causes a user can act on, in their words.
std::optional<Wording> wording(int error_number) {
  switch (error_number) {
    case EISDIR: return Wording{"{} 是文件夹，这里需要的是文件", "目标是文件夹，这里需要的是文件"};
    case ENOTDIR: return Wording{"{} 的路径中有一项不是文件夹", "路径中有一项不是文件夹"};
    case EACCES:
    case EPERM: return Wording{"没有权限访问 {}", "没有权限访问该文件"};
    case EROFS: return Wording{"{} 位于只读的磁盘上，无法写入", "文件位于只读的磁盘上，无法写入"};
    case ENOSPC:
    case EDQUOT: return Wording{"磁盘空间不足，无法写入 {}", "磁盘空间不足，无法写入文件"};
    case ENOENT: return Wording{"{} 不存在", "文件不存在"};
    case EEXIST: return Wording{"{} 已存在", "文件已存在"};
    case ENAMETOOLONG: return Wording{"{} 的路径过长", "文件路径过长"};
    case ELOOP: return Wording{"{} 的符号链接层级过多或形成了循环", "符号链接层级过多或形成了循环"};
    case EBUSY:
    case ETXTBSY: return Wording{"{} 正被其他程序占用", "文件正被其他程序占用"};
    case EMFILE:
    case ENFILE: return Wording{"同时打开的文件过多，无法打开 {}", "同时打开的文件过多"};
    case EIO: return Wording{"读写 {} 时磁盘出错", "读写文件时磁盘出错"};
    // Also what a reader of text files reports for contents that are not UTF-8.
    case EILSEQ: return Wording{"{} 不是有效的 UTF-8 文本", "文件不是有效的 UTF-8 文本"};
    default: return std::nullopt;
  }
}

}  // namespace

// An empty `shown` picks the unnamed sentence. fmt::runtime is needed because the sentence is
// chosen at run time. For example, EACCES with "/tmp/a" gives the EACCES sentence with /tmp/a in
// its slot.
std::string file_failure_text(int error_number, std::string_view shown) {
  if (const auto words = wording(error_number)) {
    return shown.empty() ? std::string(words->unnamed) : fmt::format(fmt::runtime(words->named), shown);
  }
  const std::string system = fmt::format("{} (os error {})", std::strerror(error_number), error_number);
  return shown.empty() ? fmt::format("文件操作出错：{}", system) : fmt::format("操作 {} 时出错：{}", shown, system);
}

// An empty path gives an empty shown name, so the unnamed sentence is used.
FileError::FileError(int error_number, std::filesystem::path path)
    : FileError(error_number, path, utf8_lossy(path.native())) {}

FileError::FileError(int error_number, std::filesystem::path path, std::string_view shown)
    : AppError(Kind::Io, file_failure_text(error_number, shown)), error_number_(error_number), path_(std::move(path)) {}

}  // namespace orvane
