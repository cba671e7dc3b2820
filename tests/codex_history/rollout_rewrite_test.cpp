/*
 * Tests the guarded rewrite of session lines in rollout files and the guarded write of the global
 * state file. A refused write must leave the file and its directory exactly as they were, with no
 * temporary file. A successful write must keep the file's mode, set the given modification time
 * and revert byte for byte. RecordingOperations subclasses FileOperations, logs each step and then
 * calls the base class, so the tests can assert the step order. That order is time and mode on the
 * temporary file, a file sync, the rename onto the target, and finally a directory sync.
 */
#include "codex_history/rollout_rewrite.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/sha256.h"
#include "support/codex_home_fixture.h"
#include "support/failure_text.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;

using testing::error_text;

// Records of the given changes, both texts kept in `store` (as a restore holds them).
std::vector<LineChangeRecord> stored(const std::vector<SessionMetaLineChange>& changes, SegmentStore& store) {
  // Each change passes through store_line_change, so the records refer to texts held in store; the
  // same store is then passed to the rewrite.
  std::vector<LineChangeRecord> out;
  for (const auto& change : changes) out.push_back(store_line_change(change, store));
  return out;
}

TEST(RolloutRewriteTest, GuardsRefuseAndLeaveTheFileAlone) {
  TempDir dir;
  const fs::path path = dir / "sessions/rollout-1.jsonl";
  const std::string content = "first\r\nmeta-old\r\nlast";
  write_file(path, content);
  const std::string digest = sha256_hex(content);
  // Line index 1 is zero-based: it names "meta-old\r\n", the second line of content, with its line
  // ending included in both texts.
  const std::vector<SessionMetaLineChange> change = {{1, "openai", "meta-old\r\n", "meta-new\r\n"}};
  const std::string shown = path.string();
  TempDir spill;
  SegmentStore store(spill.path());
  struct Case {
    const char* name;
    std::vector<SessionMetaLineChange> changes;
    std::string before;
    std::optional<std::string> after;
    std::string expected;
  };
  const Case cases[] = {
      {"file changed since the scan", change, sha256_hex("other"), std::nullopt, shown + " 在写入前发生变化，请重新扫描"},
      {"line differs", {{1, "openai", "meta-older\r\n", "x\r\n"}}, digest, std::nullopt,
       shown + " 的 session_meta 已发生变化，已拒绝覆盖"},
      {"line beyond the end", {{7, "openai", "a", "b"}}, digest, std::nullopt,
       shown + " 的 session_meta 行号已发生变化，已拒绝覆盖"},
      {"unexpected result", change, digest, sha256_hex("nope"), shown + " 的目标内容指纹不匹配，已拒绝覆盖"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text([&] {
                apply_session_line_changes(path, stored(c.changes, store), RewriteDirection::Migrate, store, c.before,
                                           c.after, std::nullopt);
              }),
              c.expected);
    EXPECT_EQ(read_file(path), content);
    // Only the rollout file may remain in the folder, so a refused write must also remove any
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sessions"), {}), 1);  // no temporary file left
  }
}

TEST(RolloutRewriteTest, RewriteKeepsModeAndSetsTheTimeAndRevertsExactly) {
  TempDir dir;
  const fs::path path = dir / "sessions/rollout-1.jsonl";
  const std::string content = "first\nmeta-old\r\nlast";
  write_file(path, content);
  ::chmod(path.c_str(), 0604);
  TempDir spill;
  SegmentStore store(spill.path());
  const auto change = stored({{1, "openai", "meta-old\r\n", "meta-new\r\n"}}, store);
  // Seconds and nanoseconds; the nanoseconds are checked below, so the time must be set at full
  // precision.
  const FileTime when{1700000000, 123456789};
  const std::string digest = apply_session_line_changes(path, change, RewriteDirection::Migrate, store,
                                                        sha256_hex(content), std::nullopt, when);
  EXPECT_EQ(read_file(path), "first\nmeta-new\r\nlast");
  EXPECT_EQ(digest, sha256_hex("first\nmeta-new\r\nlast"));
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
  // Revert runs with the roles swapped: it expects the migrated digest first and the original
  // digest as the result.
  apply_session_line_changes(path, change, RewriteDirection::Revert, store, digest, sha256_hex(content), when);
  EXPECT_EQ(read_file(path), content);
}

// The real operations, each step recorded with what it names: a time or mode set on the temporary file,
// a rename to the target, a directory sync.
class RecordingOperations : public FileOperations {
 public:
  // Filled in call order; a test clears it between operations.
  std::vector<std::string> steps;
  void set_file_modified_time(int fd, const struct timespec& modified) override {
    steps.push_back("time " + std::to_string(modified.tv_sec));
    FileOperations::set_file_modified_time(fd, modified);
  }
  void set_file_mode(int fd, mode_t mode) override {
    steps.push_back("mode " + std::to_string(mode));
    FileOperations::set_file_mode(fd, mode);
  }
  void sync_file(int fd) override {
    steps.push_back("sync file");
    FileOperations::sync_file(fd);
  }
  void rename(const fs::path& from, const fs::path& to) override {
    steps.push_back("rename to " + to.filename().string());
    FileOperations::rename(from, to);
  }
  void sync_directory(const fs::path& dir) override {
    steps.push_back("sync directory " + dir.filename().string());
    FileOperations::sync_directory(dir);
  }
  void create_directories(const fs::path& dir) override {
    steps.push_back("create directories");
    FileOperations::create_directories(dir);
  }
  void set_mode(const fs::path& path, mode_t mode) override {
    steps.push_back("chmod folder");
    FileOperations::set_mode(path, mode);
  }
};

// A death between two writes must find the new bytes with their final mode and time, and the rename
// itself must survive a power cut; the folder is Codex's own and is neither created nor tightened.
TEST(RolloutRewriteTest, TimeAndModeBeforeTheRenameAndTheDirectorySyncedAfterIt) {
  TempDir dir;
  const fs::path path = dir / "sessions/rollout-1.jsonl";
  write_file(path, "first\nmeta-old\n");
  ::chmod(path.c_str(), 0604);
  const fs::path global = dir / "sessions/.codex-global-state.json";
  write_file(global, "{}");
  ::chmod(global.c_str(), 0644);
  TempDir spill;
  SegmentStore store(spill.path());
  const auto change = stored({{1, "openai", "meta-old\n", "meta-new\n"}}, store);

  RecordingOperations ops;
  apply_session_line_changes(path, change, RewriteDirection::Migrate, store, sha256_hex("first\nmeta-old\n"),
                             std::nullopt, FileTime{1700000000, 0}, ops);
  // 388 is the decimal form of mode 0604 and 420 that of 0644. Neither "create directories" nor
  // "chmod folder" may appear, because the folder already exists and must not be changed.
  const std::vector<std::string> rollout_steps = {"time 1700000000", "mode 388", "sync file",
                                                  "rename to rollout-1.jsonl", "sync directory sessions"};
  EXPECT_EQ(ops.steps, rollout_steps);

  ops.steps.clear();
  // Arguments are the text the file must still hold, the new text, the time to set, the refusal
  // message and the operations.
  write_global_state_guarded(global, "{}", "{\"a\":1}", FileTime{1600000000, 0}, "refused", ops);
  const std::vector<std::string> global_steps = {"time 1600000000", "mode 420", "sync file",
                                                 "rename to .codex-global-state.json", "sync directory sessions"};
  EXPECT_EQ(ops.steps, global_steps);
  EXPECT_EQ(read_file(global), "{\"a\":1}");
  // Only the rollout file and the global state file remain; no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sessions"), {}), 2);  // no temporary file left
}

TEST(RolloutRewriteTest, GlobalStateIsWrittenOnlyOverTheTextItExpects) {
  TempDir dir;
  const fs::path path = dir / ".codex-global-state.json";
  const std::string refusal = "Codex 全局工作区状态在迁移后已被修改，已拒绝覆盖";
  const FileTime when{1700000000, 5};
  // Codex saved the file after it was checked: the write refuses and leaves it and the directory alone.
  write_file(path, "{\"saved\":\"later\"}");
  // The current text differs from the expected "{\"checked\":1}", so the write must throw the
  // given refusal unchanged.
  EXPECT_EQ(error_text([&] { write_global_state_guarded(path, "{\"checked\":1}", "{\"new\":1}", when, refusal); }),
            refusal);
  EXPECT_EQ(read_file(path), "{\"saved\":\"later\"}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);  // no temporary file left

  write_file(path, "{\"checked\":1}");
  ::chmod(path.c_str(), 0640);
  // Now the text matches, so the write goes through; the test then checks that mode 0640 survives
  // and the time is set.
  write_global_state_guarded(path, "{\"checked\":1}", "{\"new\":1}", when, refusal);
  EXPECT_EQ(read_file(path), "{\"new\":1}");
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace orvane
