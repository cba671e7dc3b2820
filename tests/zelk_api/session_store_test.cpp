/*
 * Tests the session persistence layer in two parts: the fixed JSON text a session serializes to
 * and the object and array shapes parsing accepts or refuses, and SessionStore. The store's
 * keychain is an in-memory one whose writes and deletes can be made to fail, and the tests show
 * that a failed keychain change leaves the in-memory session as it was. Generations read through
 * current() let replace_if_current apply a refresh only while the store has not moved on since
 * that generation was read. A store built without persistence and with a null keychain works in
 * memory alone.
 */
#include "zelk_api/session_store.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"

namespace orvane {
namespace {

using testing::failure_of;

// Builds a full session whose members, in order, are server URL, access token, refresh token,
// expires_at and user; only the access token varies, so equality checks tell sessions apart by
// that token alone.
PersistedSession session_for(std::string token) {
  return {"https://relay.example", SecretString(std::move(token)), SecretString("refresh"), 1700000000, {7, "alice", "a@example.com"}};
}

std::string stored_session(testing::MemoryKeychain& keychain) {
  return keychain.stored(std::string(kSessionAccount)).value_or("<none>");
}

TEST(PersistedSession, StoredFormAndAcceptedForms) {
  const PersistedSession full = session_for("tok");
  // Members come out in a fixed order with no whitespace, and the expected text pins that form
  // exactly.
  EXPECT_EQ(serialize_persisted_session(full),
            R"({"server_url":"https://relay.example","access_token":"tok","refresh_token":"refresh",)"
            R"("expires_at":1700000000,"user":{"id":7,"username":"alice","email":"a@example.com"}})");
  // bare drops both optional members; serialization still writes them, as null, rather than
  // leaving them out.
  PersistedSession bare = full;
  bare.refresh_token.reset();
  bare.expires_at.reset();
  EXPECT_EQ(serialize_persisted_session(bare),
            R"({"server_url":"https://relay.example","access_token":"tok","refresh_token":null,)"
            R"("expires_at":null,"user":{"id":7,"username":"alice","email":"a@example.com"}})");

  struct Case {
    const char* text;
    std::optional<PersistedSession> expected;
  };
  // Parsing accepts an object with members in any order, with unknown members ignored, or a
  // positional array in serialized order whose user may itself be an array or an object. A missing
  // refresh token or expiry reads as absent. A missing user, email or access token, a member of
  // the wrong type, or text that is empty, not JSON or not an object or array all yield nullopt
  // rather than a throw.
  const Case cases[] = {
      {R"({"server_url":"https://relay.example","access_token":"tok","refresh_token":"refresh","expires_at":1700000000,"user":{"id":7,"username":"alice","email":"a@example.com"}})", full},
      {R"(["https://relay.example","tok","refresh",1700000000,[7,"alice","a@example.com"]])", full},
      {R"({"user":{"email":"a@example.com","id":7,"username":"alice"},"access_token":"tok","server_url":"https://relay.example","extra":1})", bare},
      {R"(["https://relay.example","tok",null,null,{"id":7,"username":"alice","email":"a@example.com"}])", bare},
      {R"(["https://relay.example","tok",null,null])", std::nullopt},
      {R"({"server_url":"https://relay.example","access_token":"tok","user":{"id":7,"username":"alice"}})", std::nullopt},
      {R"({"server_url":"https://relay.example","user":{"id":7,"username":"alice","email":"e"}})", std::nullopt},
      {R"({"server_url":"https://relay.example","access_token":"tok","expires_at":"soon","user":{"id":7,"username":"alice","email":"e"}})", std::nullopt},
      {R"({"server_url":"https://relay.example","access_token":"tok","user":{"id":"7","username":"alice","email":"e"}})", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"null", std::nullopt},
      {R"("a string")", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_persisted_session(c.text), c.expected) << c.text;
}

TEST(SessionStore, ChangesReachTheKeychainBeforeMemory) {
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  // With no stored session, status reads signed-out and asking for the server URL fails with the
  // sign-in text.
  SessionStore store(keychain, std::nullopt);
  EXPECT_EQ(read_auth_status(store).authenticated, false);
  EXPECT_EQ(failure_of([&] { require_session_server_url(store); }), kSignInRequired);

  store.save(session_for("a"));
  EXPECT_EQ(parse_persisted_session(stored_session(*keychain)), session_for("a"));
  EXPECT_EQ(require_session_server_url(store), "https://relay.example");

  keychain->fail_writes = "collection is locked";
  // The keychain's own message is appended to the save failure text, and memory keeps session "a".
  EXPECT_EQ(failure_of([&] { store.save(session_for("b")); }), "无法保存登录凭证：collection is locked");
  EXPECT_EQ(store.session(), session_for("a"));

  keychain->fail_deletes = "daemon gone";
  // A failed delete is reported the same way and the session stays signed in.
  EXPECT_EQ(failure_of([&] { store.remove(); }), "无法删除登录凭证：daemon gone");
  EXPECT_EQ(store.session(), session_for("a"));

  keychain->fail_deletes.reset();
  store.remove();
  EXPECT_EQ(store.session(), std::nullopt);
  EXPECT_EQ(stored_session(*keychain), "<none>");
  // Removing when nothing is stored does not throw.
  store.remove();  // already gone: still fine
}

TEST(SessionStore, ARefreshReplacesOnlyTheSessionItStartedFrom) {
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  SessionStore store(keychain, session_for("old"));

  // The generation read here identifies the session a refresh started from.
  const SessionStore::Current before = store.current();
  ASSERT_TRUE(store.replace_if_current(before.generation, session_for("refreshed")));
  EXPECT_EQ(store.session(), session_for("refreshed"));
  EXPECT_EQ(parse_persisted_session(stored_session(*keychain)), session_for("refreshed"));

  // A second refresh that started from the old session loses to the first.
  EXPECT_FALSE(store.replace_if_current(before.generation, session_for("stale")));
  EXPECT_EQ(store.session(), session_for("refreshed"));

  // A refresh that finishes after logout signs nobody in again, in memory or in the keychain.
  const uint64_t during = store.current().generation;
  // remove also moves the generation on, so a refresh that began before it returns false and
  // writes nothing to the keychain.
  store.remove();
  EXPECT_FALSE(store.replace_if_current(during, session_for("late")));
  EXPECT_EQ(store.session(), std::nullopt);
  EXPECT_EQ(stored_session(*keychain), "<none>");

  // A failed keychain write leaves the session as it was and its generation unchanged.
  store.save(session_for("fresh"));
  const uint64_t now = store.current().generation;
  keychain->fail_writes = "denied";
  // A failed write throws rather than returning false; because the generation did not change, the
  // same value succeeds once writes work again.
  EXPECT_THROW(store.replace_if_current(now, session_for("unsaved")), AppError);
  keychain->fail_writes.reset();
  EXPECT_EQ(store.session(), session_for("fresh"));
  EXPECT_TRUE(store.replace_if_current(now, session_for("saved")));
}

TEST(SessionStore, NotPersistedNeverTouchesTheKeychain) {
  // The third argument turns persistence off. With a null keychain, save, the pending
  // second-factor server and remove all still work in memory, and session_persisted reports false.
  SessionStore store(nullptr, std::nullopt, false);
  store.save(session_for("a"));
  store.set_pending_two_factor_server(std::string("https://relay.example"));
  EXPECT_EQ(store.pending_two_factor_server(), std::optional<std::string>("https://relay.example"));
  store.remove();
  EXPECT_EQ(store.session(), std::nullopt);
  EXPECT_FALSE(store.session_persisted());
}

}  // namespace
}  // namespace orvane
