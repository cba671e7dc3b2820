/*
 * Drives clean_codex_cache against a temporary Codex home and checks what it refuses, what it
 * removes and what it reports. Refusals raise an error whose text is compared through failure_of,
 * and they leave the seeded files in place. Accepted runs return cleaned target ids, reclaimed
 * bytes and per-target failures, which to_json writes as camelCase JSON. Symbolic links show two
 * things: a target that is itself a link loses only the link, and a linked parent folder becomes a
 * failure while the target's other paths are still removed. The running check and the storage lock
 * are exercised through the fixture's replaceable callback.
 */
#include "codex_storage/cache_cleaning.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "app/commands/storage_json.h"
#include "codex_history/operation_lock.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Each test gets a fresh temporary folder, and the Codex home is its .codex subfolder; write_file
// creates the parent folders it needs.
class CacheCleaningTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir.path() / ".codex"; }
  // acknowledge defaults to true, so only the refusal cases have to pass it.
  CodexCacheCleanupResult clean(std::vector<std::string> ids, bool acknowledge = true) {
    return clean_codex_cache(home(), {std::move(ids), acknowledge}, running);
  }
  testing::TempDir dir;
  // Reports Codex as not running unless a test reassigns it; clean reads the current value on each
  // call, so a reassignment takes effect on the next clean.
  CodexRunningCheck running = [] { return false; };
};

TEST_F(CacheCleaningTest, RefusalsDeleteNothing) {
  write_file(home() / "cache/a", "aaaa");
  write_file(home() / "logs_2.sqlite", "llll");
  struct Case {
    std::vector<std::string> ids;
    bool acknowledge;
    std::string expected;
  };
  // These cases show the order of the checks: acknowledgement comes before the empty-selection
  // check, since an empty list without acknowledgement gets the acknowledgement message. Ids are
  // matched exactly, so a changed letter case or a path-like id falls outside the whitelist.
  const std::vector<Case> cases = {
      {{"app-cache"}, false, "清理缓存前必须明确确认"},
      {{}, false, "清理缓存前必须明确确认"},
      {{}, true, "请至少选择一项缓存"},
      // One id outside the whitelist refuses the valid ones given with it.
      {{"app-cache", "logs"}, true, "缓存清理目标不在安全白名单中"},
      {{"App-Cache"}, true, "缓存清理目标不在安全白名单中"},
      {{"../cache"}, true, "缓存清理目标不在安全白名单中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::failure_of([&] { clean(c.ids, c.acknowledge); }), c.expected);
  }
  running = [] { return true; };
  EXPECT_EQ(testing::failure_of([&] { clean({"app-cache"}); }),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再清理缓存");
  {
    running = [] { return false; };
    // The lock is held only for this scope, so this clean meets a busy lock and the next case
    // finds the lock free again.
    OperationLock held = acquire_storage_lock(home());
    EXPECT_EQ(testing::failure_of([&] { clean({"app-cache"}); }), "已有 Codex 存储管理操作正在执行");
  }
  // Codex started between the checks: refused with the lock released again.
  auto checks = std::make_shared<std::atomic<int>>(0);
  // The first call answers false and every later call answers true, so the run passes its first
  // running check and is refused at a later one.
  running = [checks] { return ++*checks > 1; };
  EXPECT_EQ(testing::failure_of([&] { clean({"app-cache"}); }),
            "Codex 仍在运行；请完全退出 Codex App 和 Codex CLI 后再清理缓存");
  // The lock can be taken again, which shows the refused run released it.
  EXPECT_TRUE(acquire_storage_lock(home()).held());
  EXPECT_TRUE(fs::exists(home() / "cache/a"));
  EXPECT_TRUE(fs::exists(home() / "logs_2.sqlite"));
}

TEST_F(CacheCleaningTest, CleansChosenTargetsOnceAndCountsTheBytes) {
  write_file(home() / "models_cache.json", std::string(321, 'm'));  // `cache` itself is missing
  write_file(home() / ".tmp/plugins/x/y.tmp", std::string(1000, 't'));
  write_file(home() / "tmp/arg0/long-argument", std::string(10, 'a'));
  write_file(home() / "tmp/keep", "k");
  // The duplicate app-cache is cleaned once and reported once, in order of first appearance.
  // Reclaimed bytes are 321 from models_cache.json plus 1000 from the plugin temporary file, 1321
  // in all; the missing cache folder adds nothing and is not a failure.
  const auto result = clean({"app-cache", "plugin-temporary", "app-cache"});
  EXPECT_EQ(result.cleaned_target_ids, (std::vector<std::string>{"app-cache", "plugin-temporary"}));
  EXPECT_EQ(result.reclaimed_bytes, 1321u);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_FALSE(fs::exists(home() / "models_cache.json"));
  EXPECT_FALSE(fs::exists(home() / ".tmp"));
  EXPECT_TRUE(fs::exists(home() / "tmp/arg0/long-argument"));  // not chosen
  EXPECT_EQ(to_json(result).dump(),
            "{\"cleanedTargetIds\":[\"app-cache\",\"plugin-temporary\"],\"reclaimedBytes\":1321,\"failures\":[]}");
  // Nothing left: cleaned again with nothing reclaimed.
  EXPECT_EQ(clean({"app-cache"}).reclaimed_bytes, 0u);
}

// Both links point outside the home; removing a target that is itself a link deletes the link and
// leaves what it pointed to untouched.
TEST_F(CacheCleaningTest, ALinkedTargetLosesOnlyTheLink) {
  const fs::path outside = dir.path() / "elsewhere";
  write_file(outside / "precious", "do not touch");
  fs::create_directories(home());
  fs::create_symlink(outside, home() / "cache");
  fs::create_symlink(outside / "precious", home() / "models_cache.json");
  const auto result = clean({"app-cache"});
  EXPECT_EQ(result.cleaned_target_ids, (std::vector<std::string>{"app-cache"}));
  // symlink_status is needed here because exists on the link would follow it to the outside
  // folder, which is still present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "cache")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(home() / "models_cache.json")));
  EXPECT_EQ(testing::read_file(outside / "precious"), "do not touch");
}

TEST_F(CacheCleaningTest, ALinkedDirectoryOnTheWayIsAFailureAndNeverAWayOut) {
  const fs::path outside = dir.path() / "elsewhere";
  write_file(outside / "arg0", "outside argument file");
  write_file(outside / "logs_2.sqlite", "outside log");
  fs::create_directories(home());
  fs::create_symlink(outside, home() / "tmp");
  fs::create_symlink(outside, home() / "sqlite");
  write_file(home() / "logs_2.sqlite", "12345");
  write_file(home() / "logs_2.sqlite-wal", "678");
  // tmp and sqlite are links to a folder outside the home, so the paths below them are reported as
  // failures instead of being removed through the link, and a target with any failure is left out
  // of cleaned_target_ids.
  const auto result = clean({"argument-temporary", "runtime-logs"});
  EXPECT_TRUE(result.cleaned_target_ids.empty());
  ASSERT_EQ(result.failures.size(), 2u);
  const std::string linked = "路径中的上级目录是符号链接，已拒绝清理";
  EXPECT_EQ(result.failures[0].id, "argument-temporary");
  // A failure message is the full path, a colon and a space, then the reason.
  EXPECT_EQ(result.failures[0].message, (home() / "tmp/arg0").string() + ": " + linked);
  EXPECT_EQ(result.failures[1].id, "runtime-logs");
  // The other paths of the target were still removed; the notes are joined in whitelist order.
  EXPECT_EQ(result.failures[1].message, (home() / "sqlite/logs_2.sqlite").string() + ": " + linked + "；" +
                                            (home() / "sqlite/logs_2.sqlite-wal").string() + ": " + linked + "；" +
                                            (home() / "sqlite/logs_2.sqlite-shm").string() + ": " + linked);
  // Only the two files at the home's top level were removed: 5 bytes from logs_2.sqlite plus 3
  // from logs_2.sqlite-wal make 8.
  EXPECT_EQ(result.reclaimed_bytes, 8u);
  EXPECT_FALSE(fs::exists(home() / "logs_2.sqlite"));
  EXPECT_FALSE(fs::exists(home() / "logs_2.sqlite-wal"));
  EXPECT_EQ(testing::read_file(outside / "arg0"), "outside argument file");
  EXPECT_EQ(testing::read_file(outside / "logs_2.sqlite"), "outside log");
}

TEST_F(CacheCleaningTest, APathThatCannotBeExaminedIsNotedWhileTheOthersGo) {
  // `sqlite` is a file, so nothing below it can be examined.
  write_file(home() / "sqlite", "not a directory");
  write_file(home() / "logs_2.sqlite-shm", "12");
  // Each of the three paths under sqlite fails with the not-a-folder reason. logs_2.sqlite-shm at
  // the top level is still removed and reclaims its 2 bytes. The absent top-level logs_2.sqlite
  // and logs_2.sqlite-wal add no failure.
  const auto result = clean({"runtime-logs"});
  ASSERT_EQ(result.failures.size(), 1u);
  const std::string not_dir = "路径中有一项不是文件夹";
  EXPECT_EQ(result.failures[0].message, (home() / "sqlite/logs_2.sqlite").string() + ": " + not_dir + "；" +
                                            (home() / "sqlite/logs_2.sqlite-wal").string() + ": " + not_dir + "；" +
                                            (home() / "sqlite/logs_2.sqlite-shm").string() + ": " + not_dir);
  EXPECT_FALSE(fs::exists(home() / "logs_2.sqlite-shm"));
  EXPECT_EQ(result.reclaimed_bytes, 2u);
}

}  // namespace
}  // namespace orvane
