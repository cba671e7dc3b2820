/*
 * Tests the backup master key kept in the keychain. The key is made and stored once. A stored
 * value that is broken fails with an error and is left as it was. Keychain read and write failures
 * are reported with their cause. Two first uses running at the same time end up with one key. An
 * in-memory keychain counts writes and can be told to fail, or to run a hook on each read.
 */
#include "local_state/backup_master_key.h"

#include <atomic>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/base64.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

constexpr std::string_view kAccount = kBackupMasterKeyAccount;

// Returns the display text of the AppError that backup_master_key throws, or "ok" when it returns,
// so each outcome can be compared as a plain string.
std::string error_of(testing::MemoryKeychain& keychain) {
  try {
    backup_master_key(keychain);
  } catch (const AppError& e) {
    return e.display();
  }
  return "ok";
}

TEST(BackupMasterKey, CreatedOnlyWhenAbsent) {
  testing::MemoryKeychain keychain;
  const BackupKey first = backup_master_key(keychain);
  const std::optional<std::string> stored = keychain.stored(std::string(kAccount));
  ASSERT_TRUE(stored.has_value());
  // 32 key bytes encode to 44 base64 characters: 32 bytes round up to 11 groups of 3, and each
  // group becomes 4 characters, with one padding sign.
  EXPECT_EQ(stored->size(), 44u);
  EXPECT_EQ(base64_decode(*stored)->size(), 32u);
  EXPECT_EQ(backup_master_key(keychain), first);
  // One write means the second call read the stored key back instead of making a new one.
  EXPECT_EQ(keychain.write_count(), 1u);
}

TEST(BackupMasterKey, BrokenKeysFailAndAreKept) {
  struct Case {
    std::string stored;
    std::string_view error;
  };
  // The 31- and 33-byte values fall on each side of the 32 bytes that are needed. The empty value
  // is expected to fail on its length, while text that is not base64 at all fails as corrupt.
  const Case cases[] = {
      {base64_encode(std::string(31, 'k')), kMasterKeyBadLength},
      {base64_encode(std::string(33, 'k')), kMasterKeyBadLength},
      {"not base64 at all!", kMasterKeyCorrupt},
      {"", kMasterKeyBadLength},
  };
  for (const Case& c : cases) {
    testing::MemoryKeychain keychain;
    keychain.set_password(kAccount, c.stored);
    EXPECT_EQ(error_of(keychain), c.error);
    EXPECT_EQ(keychain.stored(std::string(kAccount)), c.stored);
    // The only write counted is the test's own set_password, so a failing read never replaces the
    // stored value.
    EXPECT_EQ(keychain.write_count(), 1u);
  }
}

TEST(BackupMasterKey, KeychainFailuresAreWorded) {
  testing::MemoryKeychain unreadable;
  unreadable.fail_reads = "daemon gone";
  EXPECT_EQ(error_of(unreadable), "无法读取备份加密密钥：daemon gone");

  testing::MemoryKeychain unwritable;
  unwritable.fail_writes = "collection locked";
  EXPECT_EQ(error_of(unwritable), "无法保存备份加密密钥：collection locked");
  // A failed write leaves no value behind under the account.
  EXPECT_FALSE(unwritable.stored(std::string(kAccount)).has_value());
}

// Both first uses read "absent" before either stores; they must still end up with one key.
TEST(BackupMasterKey, ConcurrentFirstUsesShareOneKey) {
  testing::MemoryKeychain keychain;
  std::latch both_read(2);
  std::atomic<int> reads{0};
  // The first two reads each wait at the latch until both have read, so both threads see "absent"
  // before either stores. Later reads pass straight through.
  keychain.on_read = [&] {
    if (reads.fetch_add(1) < 2) both_read.arrive_and_wait();
  };
  std::string sealed[2];
  std::thread a([&] { sealed[0] = encrypt_backup_with_keychain_key(keychain, "first"); });
  std::thread b([&] { sealed[1] = encrypt_backup_with_keychain_key(keychain, "second"); });
  a.join();
  b.join();
  keychain.on_read = nullptr;
  // One write, even though both threads saw no key, and each sealed backup opens with the key that
  // is left.
  EXPECT_EQ(keychain.write_count(), 1u);
  EXPECT_EQ(decrypt_backup_with_keychain_key(keychain, sealed[0]), "first");
  EXPECT_EQ(decrypt_backup_with_keychain_key(keychain, sealed[1]), "second");
}

}  // namespace
}  // namespace orvane
