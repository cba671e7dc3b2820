/*
 * Checks the Secret Service keychain against the running service, and confirms its results through
 * the secret-tool command and direct libsecret searches. The tests cover storing, replacing and
 * deleting by service and account, and the backup master key and session restore built on top of
 * them. They also cover calls that must fail within a time limit when the bus is missing or
 * silent, the per-item write queue InFlightWrites, and items that other clients left under the
 * same attributes. The tests share the app service name and fixed account names.
 */
#include "platform/secret_service_keychain.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "base/app_error.h"
#include "base/base64.h"
#include "local_state/backup_master_key.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using platform::SecretServiceKeychain;

// Looks a secret up with secret-tool by service and account only. Any failure becomes "<missing>",
// which no value stored here equals.
std::string secret_tool_lookup(const std::string& service, std::string_view account) {
  testing::ProcessResult r =
      testing::run_process({"secret-tool", "lookup", "service", service, "account", std::string(account)});
  return r.exit_code == 0 ? r.output : "<missing>";
}

TEST(SecretServiceKeychain, StoresReplacesAndRemovesByServiceAndAccount) {
  SecretServiceKeychain keychain(app_keychain_service());
  // A second service with the same account shows that lookups match on the service as well.
  SecretServiceKeychain other_service("com.zelk.desktop.other");
  const std::string account = "connection:roundtrip";
  EXPECT_EQ(keychain.get_password(account), std::nullopt);
  keychain.set_password(account, "sk-first");
  // The second store replaces the first, so a single value is read back.
  keychain.set_password(account, "sk-second");
  EXPECT_EQ(keychain.get_password(account), std::optional<std::string>("sk-second"));
  EXPECT_EQ(other_service.get_password(account), std::nullopt);
  EXPECT_EQ(secret_tool_lookup(app_keychain_service(), account), "sk-second");
  EXPECT_TRUE(keychain.delete_password(account));
  // The second delete reports false because nothing is left to remove.
  EXPECT_FALSE(keychain.delete_password(account));
  EXPECT_EQ(keychain.get_password(account), std::nullopt);
}

TEST(SecretServiceKeychain, MasterKeyIsFoundBySecretTool) {
  SecretServiceKeychain keychain(app_keychain_service());
  const BackupKey key = backup_master_key(keychain);
  const std::string text = secret_tool_lookup(app_keychain_service(), kBackupMasterKeyAccount);
  // 44 characters is the base64 length of a 32-byte key: ceil(32 / 3) * 4 = 44.
  EXPECT_EQ(text.size(), 44u);
  EXPECT_EQ(keychain.get_password(kBackupMasterKeyAccount), std::optional<std::string>(text));
  // A second call returns the stored key rather than creating a new one.
  EXPECT_EQ(backup_master_key(keychain), key);
  // Data sealed with the keychain key opens again with the same key.
  const std::string sealed = encrypt_backup_with_keychain_key(keychain, "manifest");
  EXPECT_EQ(decrypt_backup_with_keychain_key(keychain, sealed), "manifest");
}

TEST(SecretServiceKeychain, SessionRestoreCases) {
  const auto keychain = std::make_shared<SecretServiceKeychain>(app_keychain_service());
  const PersistedSession expected{"https://relay.example", SecretString("tok"), std::nullopt, std::nullopt, {3, "bob", "b@x"}};
  struct Case {
    std::optional<std::string> stored;  // none: no entry
    std::optional<PersistedSession> restored;
  };
  // No entry, an empty value, invalid JSON and an object without user all restore no session. The
  // full object and its positional array form both restore the expected session.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("{not json"), std::nullopt},
      {std::string(R"({"server_url":"https://relay.example","access_token":"tok"})"), std::nullopt},
      {std::string(R"({"server_url":"https://relay.example","access_token":"tok","user":{"id":3,"username":"bob","email":"b@x"}})"), expected},
      {std::string(R"(["https://relay.example","tok",null,null,[3,"bob","b@x"]])"), expected},
  };
  for (const Case& c : cases) {
    if (c.stored) {
      keychain->set_password(kSessionAccount, *c.stored);
    } else {
      keychain->delete_password(kSessionAccount);
    }
    std::shared_ptr<SessionStore> store = restore_session_store(keychain);
    EXPECT_EQ(store->session(), c.restored) << c.stored.value_or("<no entry>");
    // The store reports its session as persisted in every case, including when nothing was
    // restored.
    EXPECT_TRUE(store->session_persisted());
  }

  // The restored session is the one logout removes from the keychain.
  std::shared_ptr<SessionStore> store = restore_session_store(keychain);
  // remove deletes the entry, and save writes one that a fresh restore reads back.
  store->remove();
  EXPECT_EQ(keychain->get_password(kSessionAccount), std::nullopt);
  store->save(expected);
  EXPECT_EQ(restore_session_store(keychain)->session(), expected);
}

// Runs in a child process whose session bus is missing or never answers (the parent chooses by the
// environment), so that no state of this process's bus connection is disturbed.
TEST(SecretServiceKeychain, WithoutAWorkingSecretServiceCallsFailInTime) {
  // The parent sets this variable for the child copies it starts below; without it, the test takes
  // the parent branch.
  const char* mode = std::getenv("ORVANE_KEYCHAIN_CHILD");
  if (mode != nullptr) {
    const auto keychain = std::make_shared<SecretServiceKeychain>("com.zelk.desktop.test", std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    // A plain read throws KeychainError. Session restore absorbs the failure and returns no
    // session. The master key failure surfaces as an AppError with the read-key prefix.
    EXPECT_THROW(keychain->get_password("any"), KeychainError);
    EXPECT_EQ(restore_session_store(keychain)->session(), std::nullopt);
    try {
      backup_master_key(*keychain);
      ADD_FAILURE() << "master key without a keychain";
    } catch (const AppError& e) {
      EXPECT_EQ(e.display().rfind("无法读取备份加密密钥：", 0), 0u) << e.display();
    }
    // All three calls, each with the 700 ms timeout, must finish well within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::fflush(stdout);
    // stdout is flushed first because _Exit skips stdio flushing and static destructors. The exit
    // code carries the result to the parent.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }

  testing::TempDir tmp;
  // A bus socket that accepts connections into its backlog and never speaks.
  const std::string socket_path = (tmp / "silent-bus").string();
  // The socket listens but never accepts, so a client's connection waits in the backlog for a
  // reply that never comes.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is left for the terminator, which the zeroed struct already holds.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  char self[4096];
  // readlink does not NUL-terminate, so one byte is kept free for the terminator added below.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string filter = "--gtest_filter=SecretServiceKeychain.WithoutAWorkingSecretServiceCallsFailInTime";
  // The first child gets a bus path with no socket, so connecting fails at once. The second gets
  // the silent socket, so only the timeout can end the call.
  for (const std::string& bus : {std::string("unix:path=") + (tmp / "no-such-bus").string(), "unix:path=" + socket_path}) {
    const testing::ProcessResult child =
        testing::run_process({self, filter}, {"ORVANE_KEYCHAIN_CHILD=1", "DBUS_SESSION_BUS_ADDRESS=" + bus});
    EXPECT_EQ(child.exit_code, 0) << bus << "\n" << child.output;
  }
  ::close(listener);
}

}  // namespace
}  // namespace orvane

namespace orvane::platform {
namespace {

// A wait long enough that the tests below end only when a ticket is explicitly released or
// abandoned.
constexpr std::chrono::milliseconds kLongWait{60000};

// A change of an item waits for the earlier change of the same item, and goes ahead when it ends.
TEST(SecretServiceKeychain, AChangeOfAnItemWaitsForTheEarlierChangeOfThatItem) {
  auto writes = std::make_shared<InFlightWrites>();
  auto first = InFlightWrites::begin(writes, "backup-master-key", kLongWait);
  auto other = InFlightWrites::begin(writes, "zelk-session", kLongWait);  // another item is independent
  std::future<InFlightWrites::Ticket> second =
      std::async(std::launch::async, [&] { return InFlightWrites::begin(writes, "backup-master-key", kLongWait); });
  // After 100 ms the second change is still blocked behind the first.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  first.reset();
  // Releasing the first ticket lets the waiting change through with a ticket of its own.
  EXPECT_NE(second.get(), nullptr);
}

// Only a change that timed out and may still be running refuses the next change of its item, and only
// until it ends; a change that waits too long for an earlier one gives up with a timeout.
TEST(SecretServiceKeychain, OnlyATimedOutChangeStillRunningRefusesTheNext) {
  auto writes = std::make_shared<InFlightWrites>();
  auto stuck = InFlightWrites::begin(writes, "connection:c1", kLongWait);
  std::future<void> waiting = std::async(std::launch::async, [&] {
    InFlightWrites::begin(writes, "connection:c1", kLongWait);
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Abandoning marks the held change as timed out but still running, which wakes the waiter with a
  // failure.
  InFlightWrites::abandon(stuck);
  EXPECT_THROW(waiting.get(), KeychainError);  // the waiting change is refused, not left waiting
  try {
    // While the abandoned change is held, a new change of the same item is refused at once rather
    // than queued.
    InFlightWrites::begin(writes, "connection:c1", kLongWait);
    ADD_FAILURE() << "a change beside a timed-out one went ahead";
  } catch (const KeychainError& e) {
    EXPECT_STREQ(e.what(), "该钥匙串项目的上一次修改仍在进行");
  }
  // A different account is unaffected by the stuck item.
  EXPECT_NE(InFlightWrites::begin(writes, "connection:c2", kLongWait), nullptr);
  stuck.reset();  // the timed-out call has ended
  // Once the abandoned change ends, the item accepts changes again.
  EXPECT_NE(InFlightWrites::begin(writes, "connection:c1", kLongWait), nullptr);

  auto slow = InFlightWrites::begin(writes, "connection:c1", kLongWait);
  // A 50 ms wait behind a slow change that is not timed out gives up with KeychainError.
  EXPECT_THROW(InFlightWrites::begin(writes, "connection:c1", std::chrono::milliseconds(50)), KeychainError);
  slow.reset();
  EXPECT_NE(InFlightWrites::begin(writes, "connection:c1", kLongWait), nullptr);
}

TEST(SecretServiceKeychain, BackToBackChangesOfOneItemSucceed) {
  SecretServiceKeychain keychain("com.zelk.desktop.test");
  // Five stores in a row, each one waiting for the one before; the last value wins.
  for (int i = 0; i < 5; ++i) keychain.set_password("back-to-back", "v" + std::to_string(i));
  EXPECT_EQ(keychain.get_password("back-to-back"), std::optional<std::string>("v4"));
  EXPECT_TRUE(keychain.delete_password("back-to-back"));
}

}  // namespace
}  // namespace orvane::platform

namespace orvane::platform {
namespace {

// Items under this service and account, whatever schema or other attributes they carry.
size_t matching_item_count(const std::string& service, std::string_view account) {
  // DONT_MATCH_NAME lets the search match items of any schema name that carry these two
  // attributes.
  static const SecretSchema kAnySchema = {
      "org.example.Any", SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  GList* items = secret_password_search_sync(&kAnySchema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             service.c_str(), "account", std::string(account).c_str(), nullptr);
  EXPECT_EQ(error, nullptr);
  if (error != nullptr) g_error_free(error);
  const size_t count = g_list_length(items);
  // The list and each object in it are released before the count is returned.
  g_list_free_full(items, g_object_unref);
  return count;
}

enum class Foreign { SecretTool, OtherSchema };

// An item left under our service and account by another Secret Service client.
void store_foreign(Foreign kind, const std::string& service, std::string_view account, const std::string& secret) {
  if (kind == Foreign::SecretTool) {
    // The secret is passed as $0 and piped to stdin, where secret-tool store reads it. The
    // remaining arguments are the attribute pairs.
    testing::ProcessResult r = testing::run_process(
        {"sh", "-c", "printf %s \"$0\" | secret-tool store --label=other \"$@\"", secret, "service", service,
         "account", std::string(account)});
    ASSERT_EQ(r.exit_code, 0);
    return;
  }
  // A different schema name with the same two attributes, stored through libsecret.
  static const SecretSchema kOther = {
      "org.example.Other", SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_sync(&kOther, SECRET_COLLECTION_DEFAULT, "other", secret.c_str(), nullptr, &error,
                                         "service", service.c_str(), "account", std::string(account).c_str(), nullptr));
}

TEST(SecretServiceKeychain, AWriteLeavesExactlyOneItemWhateverSchemaWasThere) {
  const std::string service = app_keychain_service();
  const auto keychain = std::make_shared<SecretServiceKeychain>(service);
  const PersistedSession session{"https://relay.example", SecretString("tok-new"), std::nullopt, std::nullopt, {3, "bob", "b@x"}};
  for (Foreign kind : {Foreign::SecretTool, Foreign::OtherSchema}) {
    SCOPED_TRACE(kind == Foreign::SecretTool ? "secret-tool" : "another schema");

    // A session save.
    keychain->delete_password(kSessionAccount);
    // A stale foreign session item is in place before the save.
    store_foreign(kind, service, kSessionAccount, R"({"server_url":"https://stale.example","access_token":"old"})");
    ASSERT_EQ(matching_item_count(service, kSessionAccount), 1u);
    restore_session_store(keychain)->save(session);
    // After the save, exactly one item remains under the account, and it holds the new session.
    EXPECT_EQ(matching_item_count(service, kSessionAccount), 1u);
    EXPECT_EQ(restore_session_store(keychain)->session(), session);

    // A connection secret save, over a foreign item alone.
    const std::string account = "connection:foreign";
    keychain->delete_password(account);
    // The foreign item is the only one present before the store.
    store_foreign(kind, service, account, "sk-stale");
    keychain->set_password(account, "sk-verified");
    EXPECT_EQ(matching_item_count(service, account), 1u);
    EXPECT_EQ(keychain->get_password(account), std::optional<std::string>("sk-verified"));
    EXPECT_EQ(secret_tool_lookup(service, account), "sk-verified");

    // A delete takes every matching item.
    store_foreign(kind, service, account, "sk-stale");
    // The delete removes the foreign item as well as the keychain's own.
    EXPECT_TRUE(keychain->delete_password(account));
    EXPECT_EQ(matching_item_count(service, account), 0u);
    EXPECT_EQ(keychain->get_password(account), std::nullopt);
  }
}

TEST(SecretServiceKeychain, TheMasterKeyReadIsTheKeyThisKeychainStored) {
  const std::string service = app_keychain_service();
  SecretServiceKeychain keychain(service);
  // Thirty-two 'f' bytes in base64, so they differ from every key stored in the loop.
  const std::string foreign_key = base64_encode(std::string(32, 'f'));
  // Both orders, several times: which of two items a search lists first is not fixed.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // An item with exactly our attributes (secret-tool's) replaces ours when stored after it.
    const Foreign kind = round % 4 == 0 ? Foreign::SecretTool : Foreign::OtherSchema;
    keychain.delete_password(kBackupMasterKeyAccount);
    if (round % 2 == 0) store_foreign(kind, service, kBackupMasterKeyAccount, foreign_key);
    keychain.set_password(kBackupMasterKeyAccount, base64_encode(std::string(32, static_cast<char>('a' + round))));
    if (round % 2 == 1) store_foreign(kind, service, kBackupMasterKeyAccount, foreign_key);
    BackupKey expected;
    // Each round stores 32 bytes of a different letter, so a stale or foreign key would not match.
    expected.fill(static_cast<unsigned char>('a' + round));
    EXPECT_EQ(backup_master_key(keychain), expected);
  }
  keychain.delete_password(kBackupMasterKeyAccount);
}

// Writes and deletes of one item from several threads at once all go through, and leave one item
// holding one of the values written.
TEST(SecretServiceKeychain, ConcurrentChangesOfOneItemAllGoThrough) {
  const std::string service = app_keychain_service();
  SecretServiceKeychain keychain(service);
  const std::string account = "connection:concurrent";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::future<void>> writers;
    for (int writer = 0; writer < 3; ++writer) {
      writers.push_back(std::async(std::launch::async, [&, writer] {
        // In odd rounds the third writer deletes instead of storing.
        if (writer == 2 && round % 2 == 1) {
          keychain.delete_password(account);
          return;
        }
        keychain.set_password(account, "sk-" + std::to_string(writer));
      }));
    }
    for (std::future<void>& w : writers) EXPECT_NO_THROW(w.get());
    const std::optional<SecretString> value = keychain.get_password(account);
    // The item may be absent when the delete ran last.
    if (value) {
      EXPECT_TRUE(*value == "sk-0" || *value == "sk-1" || *value == "sk-2");
    }
    // Whatever the interleaving, at most one item is left.
    EXPECT_LE(matching_item_count(service, account), 1u);
  }
  keychain.delete_password(account);
}

}  // namespace
}  // namespace orvane::platform
