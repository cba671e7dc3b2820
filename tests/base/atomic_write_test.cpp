/*
 * Tests write_file_atomically and write_owner_only_file, which replace a file by writing a
 * temporary file and renaming it over the target. Both go through a FileOperations object whose
 * steps can be overridden. The tests check the contents, the modes of the file and its directory,
 * and that no temporary file is left. They also check that a failure at any step keeps the old
 * contents, that symbolic links are written through and kept, and that dangling links and paths
 * without a parent are refused.
 */
#include "base/atomic_write.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::mode_of;

using testing::names_in;

// The overridable steps; SyncDirectory is the one that comes after the rename.
enum class Step { Write, Sync, Mode, Rename, SyncDirectory };

// The real operations, with one chosen step failing as the disk would.
class FailingOperations : public FileOperations {
 public:
  explicit FailingOperations(Step step) : step_(step) {}
  void write_all(int fd, std::string_view bytes) override {
    // Part of the contents reaches the file before the failure.
    FileOperations::write_all(fd, bytes.substr(0, bytes.size() / 2));
    fail_at(Step::Write);
    FileOperations::write_all(fd, bytes.substr(bytes.size() / 2));
  }
  // The comma operator runs fail_at first, so at the chosen step the real call never happens.
  void sync_file(int fd) override { fail_at(Step::Sync), FileOperations::sync_file(fd); }
  void set_file_mode(int fd, mode_t mode) override { fail_at(Step::Mode), FileOperations::set_file_mode(fd, mode); }
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    fail_at(Step::Rename), FileOperations::rename(from, to);
  }
  void sync_directory(const std::filesystem::path& dir) override {
    fail_at(Step::SyncDirectory), FileOperations::sync_directory(dir);
  }

 private:
  void fail_at(Step step) const {
    // An Io-kind AppError, like the one a real disk failure gives.
    if (step == step_) throw AppError::io_errno(EIO);
  }
  Step step_;
};

TEST(AtomicWrite, ReplacesTheFileAndTightensTheDirectory) {
  testing::TempDir tmp;
  const auto dir = tmp / "tool";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  testing::write_file(dir / "config.toml", "old");
  ::chmod((dir / "config.toml").c_str(), 0644);

  write_file_atomically(dir / "config.toml", "new contents", 0640);
  EXPECT_EQ(testing::read_file(dir / "config.toml"), "new contents");
  // The target's directory is narrowed to 0700, the file gets the requested 0640, and the
  // temporary file is gone.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "config.toml"), 0640u);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"config.toml"});

  // The missing directories a and b are created with 0700, and the file gets 0600.
  write_owner_only_file(tmp / "a" / "b" / "secret.json", "{}");
  EXPECT_EQ(mode_of(tmp / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a" / "b" / "secret.json"), 0600u);

  // Without a mode the file keeps the temporary file's 0600, whatever the old file had.
  write_file_atomically(dir / "config.toml", "third");
  EXPECT_EQ(mode_of(dir / "config.toml"), 0600u);
}

TEST(AtomicWrite, AFailedStepLeavesTheTargetAndNoTemporaryFile) {
  // SyncDirectory is left out because it fails after the rename, when the new contents are already
  // in place.
  for (Step step : {Step::Write, Step::Sync, Step::Mode, Step::Rename}) {
    testing::TempDir tmp;
    testing::write_file(tmp / "settings.json", "original");
    FailingOperations ops(step);
    try {
      write_file_atomically(tmp / "settings.json", "replacement", 0600, ops);
      ADD_FAILURE() << "no failure at step " << static_cast<int>(step);
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Io);
      // rfind at position 0 checks that the display starts with the I/O prefix.
      EXPECT_EQ(e.display().rfind("本地文件操作失败：", 0), 0u);
    }
    EXPECT_EQ(testing::read_file(tmp / "settings.json"), "original");
    // No temporary file remains, even after a partial write or a failed rename.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"}) << static_cast<int>(step);
  }
}

TEST(AtomicWrite, ADirectorySyncFailureAfterTheRenameIsReported) {
  testing::TempDir tmp;
  FailingOperations ops(Step::SyncDirectory);
  EXPECT_THROW(write_owner_only_file(tmp / "f", "x", ops), AppError);
  // The error still reaches the caller, but the file already holds the new contents.
  EXPECT_EQ(testing::read_file(tmp / "f"), "x");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f"});
}

// A configuration file kept elsewhere and linked in (the usual dotfiles set-up) is written where the
// link points: the link stays a link and the linked file gets the contents and the mode.
TEST(AtomicWrite, WritesThroughSymbolicLinksAndKeepsThem) {
  testing::TempDir dir;
  const auto dotfiles = dir / "dotfiles";
  const auto tool = dir / "tool";
  std::filesystem::create_directories(dotfiles / "codex");
  std::filesystem::create_directories(tool);
  ::chmod(dotfiles.c_str(), 0755);
  testing::write_file(dotfiles / "codex/config.toml", "old");
  // A relative link to a relative link.
  std::filesystem::create_symlink("../dotfiles/codex/config.toml", tool / "inner.toml");
  std::filesystem::create_symlink("inner.toml", tool / "config.toml");

  write_file_atomically(tool / "config.toml", "new", 0600);
  EXPECT_TRUE(std::filesystem::is_symlink(tool / "config.toml"));
  EXPECT_TRUE(std::filesystem::is_symlink(tool / "inner.toml"));
  EXPECT_EQ(std::filesystem::read_symlink(tool / "config.toml"), "inner.toml");
  EXPECT_EQ(testing::read_file(dotfiles / "codex/config.toml"), "new");
  EXPECT_EQ(mode_of(dotfiles / "codex/config.toml"), 0600);
  // No temporary file is left beside the real file.
  EXPECT_EQ(names_in(dotfiles / "codex"), std::vector<std::string>{"config.toml"});
  EXPECT_EQ(names_in(tool), (std::vector<std::string>{"config.toml", "inner.toml"}));
  // The tool's own directory is tightened as always; the user's dotfiles folder is left alone.
  EXPECT_EQ(mode_of(tool), 0700);
  EXPECT_EQ(mode_of(dotfiles), 0755);
}

TEST(AtomicWrite, DanglingSymbolicLinksAreRefusedBeforeAnyWrite) {
  testing::TempDir dir;
  // The link points into nowhere, a directory that does not exist.
  std::filesystem::create_symlink(dir / "nowhere/config.toml", dir / "config.toml");
  try {
    write_file_atomically(dir / "config.toml", "new", 0600);
    ADD_FAILURE() << "written";
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Message);
    // A Message-kind error naming the link, not an Io error.
    EXPECT_EQ(e.display(), (dir / "config.toml").string() + " 是指向不存在位置的符号链接，已停止写入；请修复或删除该链接后重试");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config.toml"));
  // Nothing was created on the way to the link's target.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(AtomicWrite, PathsWithoutAParentAreRefused) {
  // The root and a bare relative name both get the same refusal text.
  for (const char* path : {"/", "relative-name"}) {
    try {
      write_owner_only_file(path, "x");
      ADD_FAILURE() << path;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), kPathWithoutParent);
    }
  }
}

}  // namespace
}  // namespace orvane
