/*
 * Tests reading one file under a byte limit. read_file_if_exists returns nothing for a missing
 * path, while read_whole_file throws an Io AppError. Both follow symlinks and return the bytes
 * together with the mode. The limit is inclusive and is checked against the bytes actually read.
 * Pipes, devices and sparse huge files built by the hostile-file helpers must be refused with a
 * FileRefusedError that names the path.
 */
#include "base/file_read.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/hostile_files.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::HostileFile;

TEST(FileRead, ReadsTheBytesAndModeOfOneFileThroughLinks) {
  testing::TempDir dir;
  // The explicit length of 5 keeps the embedded NUL, so the test checks that bytes after a NUL
  // survive the read.
  const std::string bytes("a\0b\nc", 5);
  testing::write_file(dir / "dotfiles" / "settings.json", bytes);
  ::chmod((dir / "dotfiles" / "settings.json").c_str(), 0640);
  // A tool's settings kept with the user's dotfiles and linked in.
  std::filesystem::create_symlink(dir / "dotfiles" / "settings.json", dir / "settings.json");

  const std::optional<FileContents> file = read_file_if_exists(dir / "settings.json", kToolFileMaxBytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes, bytes);
  EXPECT_TRUE(S_ISREG(file->mode));
  // Masking with 07777 keeps only the permission bits; 0640 was set on the target, so the mode is
  // the target's, not the link's.
  EXPECT_EQ(file->mode & 07777, 0640u);
  // A limit equal to the file's length (5 bytes) must still read the file.
  EXPECT_EQ(read_whole_file(dir / "settings.json", 5), bytes);

  EXPECT_FALSE(read_file_if_exists(dir / "missing", kToolFileMaxBytes));
  try {
    read_whole_file(dir / "missing", kToolFileMaxBytes);
    ADD_FAILURE() << "a missing file was read";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
}

TEST(FileRead, TheLimitIsInclusiveAndAlsoHoldsForFilesWithoutASize) {
  testing::TempDir dir;
  testing::write_file(dir / "f", std::string(100, 'x'));
  EXPECT_EQ(read_whole_file(dir / "f", 100).size(), 100u);
  try {
    // At 99 against 100 bytes the read throws TooLarge, and the message names the limit in bytes.
    read_whole_file(dir / "f", 99);
    ADD_FAILURE() << "a file above the limit was read";
  } catch (const FileRefusedError& e) {
    EXPECT_EQ(e.reason(), FileRefusal::TooLarge);
    EXPECT_EQ(e.display(), "本地文件操作失败：" + (dir / "f").string() + " 大于 99 字节，已停止读取");
  }
  // /proc reports a size of 0: only what reading finds can show the file is above the limit.
  EXPECT_FALSE(read_whole_file("/proc/self/status", kToolFileMaxBytes).empty());
  try {
    read_whole_file("/proc/self/status", 16);
    ADD_FAILURE() << "a file above the limit was read";
  } catch (const FileRefusedError& e) {
    EXPECT_EQ(e.reason(), FileRefusal::TooLarge);
  }
}

// Each answers at once with an error that names the file, and nothing is loaded.
TEST(FileRead, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  testing::TempDir dir;
  const auto path = dir / "config.toml";
  for (HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, path);
    testing::run_promptly([&] {
      try {
        read_file_if_exists(path, kToolFileMaxBytes);
        ADD_FAILURE() << "read";
      } catch (const FileRefusedError& e) {
        // Only the sparse huge kind is refused by size, shown as 10 MiB for kToolFileMaxBytes;
        // every other kind is refused as not a regular file.
        const bool huge = kind == HostileFile::SparseHuge;
        EXPECT_EQ(e.reason(), huge ? FileRefusal::TooLarge : FileRefusal::NotRegularFile);
        EXPECT_EQ(e.kind(), AppError::Kind::Io);
        EXPECT_EQ(e.detail(), path.string() + (huge ? " 大于 10 MiB，已停止读取"
                                                    : " 不是普通文件，已停止读取"));
      }
    });
  }
}

}  // namespace
}  // namespace orvane
