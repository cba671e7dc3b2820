#include "base/file_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::error_text;

TEST(FileError, CommonCausesReadInChineseAndNameTheFile) {
  struct Case {
    int error_number;
    const char* named;
    const char* unnamed;
  };
  const Case cases[] = {
      {EISDIR, "~/.codex/config.toml 是文件夹，这里需要的是文件", "目标是文件夹，这里需要的是文件"},
      {EACCES, "没有权限访问 ~/.codex/config.toml", "没有权限访问该文件"},
      {EPERM, "没有权限访问 ~/.codex/config.toml", "没有权限访问该文件"},
      {EROFS, "~/.codex/config.toml 位于只读的磁盘上，无法写入", "文件位于只读的磁盘上，无法写入"},
      {ENOSPC, "磁盘空间不足，无法写入 ~/.codex/config.toml", "磁盘空间不足，无法写入文件"},
      {EDQUOT, "磁盘空间不足，无法写入 ~/.codex/config.toml", "磁盘空间不足，无法写入文件"},
      {ENOENT, "~/.codex/config.toml 不存在", "文件不存在"},
      {ENOTDIR, "~/.codex/config.toml 的路径中有一项不是文件夹", "路径中有一项不是文件夹"},
      {EILSEQ, "~/.codex/config.toml 不是有效的 UTF-8 文本", "文件不是有效的 UTF-8 文本"},
      // A cause users rarely meet keeps the system's words, still with the file.
      {EXDEV, "操作 ~/.codex/config.toml 时出错：Invalid cross-device link (os error 18)",
       "文件操作出错：Invalid cross-device link (os error 18)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(file_failure_text(c.error_number, "~/.codex/config.toml"), c.named);
    EXPECT_EQ(file_failure_text(c.error_number, ""), c.unnamed);
  }
  const FileError error(EISDIR, "/home/ada/.codex/config.toml");
  EXPECT_EQ(error.kind(), AppError::Kind::Io);
  EXPECT_EQ(error.display(), "本地文件操作失败：/home/ada/.codex/config.toml 是文件夹，这里需要的是文件");
  const FileError shown = error.shown_as("~/.codex/config.toml");
  EXPECT_EQ(shown.display(), "本地文件操作失败：~/.codex/config.toml 是文件夹，这里需要的是文件");
  EXPECT_EQ(shown.path(), error.path());
}

TEST(FileError, ReadsAndWritesNameTheFileTheUserKnows) {
  testing::TempDir tmp;
  const auto folder = tmp / "config.toml";
  std::filesystem::create_directory(folder);
  const std::string shown = folder.string();
  EXPECT_EQ(error_text([&] { read_file_if_exists(folder, 1024); }),
            "本地文件操作失败：" + shown + " 是文件夹，这里需要的是文件");
  EXPECT_EQ(error_text([&] { read_whole_file(tmp / "missing.toml", 1024); }),
            "本地文件操作失败：" + (tmp / "missing.toml").string() + " 不存在");
  // The rename of the new contents over a folder names the file being written, not the temporary one.
  EXPECT_EQ(error_text([&] { write_owner_only_file(folder, "model = \"x\"\n"); }),
            "本地文件操作失败：" + shown + " 是文件夹，这里需要的是文件");

  // A failure on the temporary file's descriptor is about the file being written too.
  struct DiskFull : FileOperations {
    void write_all(int, std::string_view) override { throw FileError(ENOSPC, {}); }
  } disk_full;
  EXPECT_EQ(error_text([&] { write_file_atomically(tmp / "settings.json", "{}", 0600, disk_full); }),
            "本地文件操作失败：磁盘空间不足，无法写入 " + (tmp / "settings.json").string());

  // A folder of another program that refuses a new file: the file being written is named (root
  // passes over permissions, so only other users see this).
  if (::geteuid() != 0) {
    const auto locked = tmp / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    EXPECT_EQ(error_text([&] { AtomicFileWriter(locked / "auth.json", AtomicWriteOptions{.own_parent = false}); }),
              "本地文件操作失败：没有权限访问 " + (locked / "auth.json").string());
    ::chmod(locked.c_str(), 0700);
  }
}

}  // namespace
}  // namespace orvane
