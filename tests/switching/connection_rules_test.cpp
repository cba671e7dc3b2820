/*
 * Exercises the connection rules: validation of names, model ids and reasoning efforts; matching
 * providers to platform strings; working out and comparing API endpoints; display names for remote
 * keys; choosing a group; and the sort orders for connections and server candidates. A fixture
 * then stores one connection row in a database file under a temporary directory and checks which
 * columns an update writes, and that updating or deleting an id with no row fails with
 * kConnectionMissing. Errors are compared as text through failure_of, which gives "no error" when
 * the call succeeds.
 */
#include "switching/connection_rules.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "local_state/connection_rows.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::failure_of;

// Builds multi-byte test strings, so that length limits are checked in characters: "中" takes three
// bytes in UTF-8, so 64 copies are 192 bytes and still pass.
std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Spaces around the name are trimmed before the length check. A 65-character name, an empty or
// all-space name, and a name made only of U+3000 must all fail with kConnectionNameInvalid.
TEST(ConnectionRulesTest, NamesCountCharactersNotBytes) {
  EXPECT_EQ(validate_connection_name("  工作  "), "工作");
  EXPECT_EQ(validate_connection_name(repeat("中", 64)), repeat("中", 64));
  for (const std::string& bad : {repeat("中", 65), std::string("   "), std::string(""), std::string("\u3000")}) {
    EXPECT_EQ(failure_of([&] { validate_connection_name(bad); }), kConnectionNameInvalid) << bad;
  }
}

TEST(ConnectionRulesTest, ModelIdsAndReasoningEfforts) {
  // A case runs validate_reasoning_effort with its provider when effort is true; otherwise it runs
  // validate_model_id, which takes no provider.
  struct Case {
    Provider provider;
    bool effort;  // false: model id
    std::optional<std::string> input;
    std::optional<std::string> expected;  // none with `fails` false means "becomes none"
    bool fails;
  };
  // Model ids are trimmed, and 128 characters pass while 129 fail; inner spaces and non-ASCII text
  // fail; blank or missing input becomes none. Codex efforts accept "x-high.2" but reject "!", "/"
  // and a 33-character value. Claude and Gemini efforts, even "high!", become none without an
  // error.
  const std::vector<Case> cases = {
      {Provider::Codex, false, " gpt-5.1/preview:latest_2 ", "gpt-5.1/preview:latest_2", false},
      {Provider::Codex, false, "gpt 5", std::nullopt, true},
      {Provider::Codex, false, std::string(129, 'a'), std::nullopt, true},
      {Provider::Codex, false, std::string(128, 'a'), std::string(128, 'a'), false},
      {Provider::Codex, false, "   ", std::nullopt, false},
      {Provider::Codex, false, std::nullopt, std::nullopt, false},
      {Provider::Codex, false, "模型", std::nullopt, true},
      {Provider::Codex, true, "x-high.2", "x-high.2", false},
      {Provider::Codex, true, "high!", std::nullopt, true},
      {Provider::Codex, true, "a/b", std::nullopt, true},
      {Provider::Codex, true, std::string(33, 'h'), std::nullopt, true},
      {Provider::Claude, true, "high!", std::nullopt, false},
      {Provider::Gemini, true, "high", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Each kind has its own expected error text, so a model-id failure cannot pass as an effort
    // failure.
    const std::string error = c.effort ? std::string(kReasoningEffortInvalid) : std::string(kModelIdInvalid);
    std::optional<std::string> got;
    const std::string failure = failure_of([&] {
      got = c.effort ? validate_reasoning_effort(c.provider, c.input) : validate_model_id(c.input);
    });
    if (c.fails) {
      EXPECT_EQ(failure, error) << c.input.value_or("<none>");
    } else {
      EXPECT_EQ(failure, "no error") << c.input.value_or("<none>");
      // On success the returned value must equal expected, including none for blank or missing
      // input.
      EXPECT_EQ(got, c.expected) << c.input.value_or("<none>");
    }
  }
}

// Platform strings are compared by case: "OpenAI" matches no provider. One platform string is
// accepted by two providers.
TEST(ConnectionRulesTest, PlatformsPerTool) {
  EXPECT_TRUE(provider_matches_platform(Provider::Codex, "openai"));
  EXPECT_FALSE(provider_matches_platform(Provider::Codex, "antigravity"));
  EXPECT_TRUE(provider_matches_platform(Provider::Claude, "antigravity"));
  EXPECT_TRUE(provider_matches_platform(Provider::Gemini, "antigravity"));
  EXPECT_TRUE(provider_matches_platform(Provider::Claude, "anthropic"));
  EXPECT_FALSE(provider_matches_platform(Provider::Gemini, "anthropic"));
  for (Provider p : kAllProviders) EXPECT_FALSE(provider_matches_platform(p, "OpenAI"));
}

// An explicit endpoint wins once surrounding whitespace and trailing slashes are removed. If it is
// blank, the fallback base is used without its trailing slashes, and for some platforms the
// platform name is added as a last path segment.
TEST(ConnectionRulesTest, EndpointFromPublicSettings) {
  EXPECT_EQ(connection_api_endpoint(" https://api.relay.test/// ", "https://relay.test", "openai"),
            "https://api.relay.test");
  EXPECT_EQ(connection_api_endpoint(" \t ", "https://relay.test//", "openai"), "https://relay.test");
  EXPECT_EQ(connection_api_endpoint("", "https://relay.test/", "antigravity"), "https://relay.test/antigravity");
  EXPECT_EQ(connection_api_endpoint("https://api.relay.test/", "x", "Antigravity"), "https://api.relay.test");
}

// Bases match regardless of letter case, surrounding spaces and trailing slashes, and one trailing
// "/v1" segment is dropped from each side. "/v1/v1" still differs from the bare host, and "/v2" is
// never dropped.
TEST(ConnectionRulesTest, ApiBaseComparison) {
  EXPECT_TRUE(same_api_base("https://API.relay.test/v1/", " https://api.relay.test "));
  EXPECT_TRUE(same_api_base("https://api.relay.test/V1", "https://api.relay.test"));
  EXPECT_FALSE(same_api_base("https://api.relay.test/v1/v1", "https://api.relay.test"));
  EXPECT_FALSE(same_api_base("https://api.relay.test/v1/v1", "https://api.relay.test/v1/"));
  EXPECT_FALSE(same_api_base("https://api.relay.test/v2", "https://api.relay.test"));
}

TEST(ConnectionRulesTest, RemoteKeyNames) {
  // Only a recognised prefix is removed, by case and only once, and what remains is trimmed. If
  // nothing is left, the result is "API Key" followed by the id: id 17 gives "API Key 17".
  auto named = [](std::string name, int64_t id = 17) {
    RemoteApiKey key;
    key.id = id;
    key.name = std::move(name);
    return remote_key_display_name(key);
  };
  EXPECT_EQ(named("Orvane · Work"), "Work");
  EXPECT_EQ(named("  Desktop Client ·  Home  "), "Home");
  EXPECT_EQ(named("Zelk Desktop ·    "), "API Key 17");
  EXPECT_EQ(named("Orvane · Zelk Desktop · x"), "Zelk Desktop · x");  // one prefix only
  EXPECT_EQ(named("orvane · Work"), "orvane · Work");
  EXPECT_EQ(named("", 3), "API Key 3");
}

TEST(ConnectionRulesTest, GroupChoiceNeedsAnActiveGroup) {
  // Group id 5 appears twice. Selection skips the "disabled" entry and returns the "active" one.
  // Status matching is by case, so group 6 with "Active" is not chosen, and the unknown id 7 gives
  // nothing.
  const std::vector<RemoteGroup> groups = {{5, "old", "openai", "", "disabled", {}},
                                           {5, "new", "openai", "", "active", {}},
                                           {6, "x", "openai", "", "Active", {}}};
  ASSERT_TRUE(select_available_group(groups, 5));
  EXPECT_EQ(select_available_group(groups, 5)->name, "new");
  EXPECT_FALSE(select_available_group(groups, 6));
  EXPECT_FALSE(select_available_group(groups, 7));
}

TEST(ConnectionRulesTest, EndpointRefreshOnlyForManagedRecordsWithAPlatform) {
  // The endpoint is worked out again only for a ConnectionKind::Zelk record that has a non-empty
  // group_platform, and the call returns true only when the value changes. The repeated call
  // yields the same endpoint, so it returns false.
  ConnectionRecord r;
  r.kind = ConnectionKind::Zelk;
  r.group_platform = "antigravity";
  r.api_endpoint = "https://old.test";
  EXPECT_TRUE(refresh_connection_endpoint(r, "https://api.test/", "https://relay.test"));
  EXPECT_EQ(r.api_endpoint, "https://api.test/antigravity");
  EXPECT_FALSE(refresh_connection_endpoint(r, "https://api.test", "https://relay.test"));
  r.group_platform = "";
  EXPECT_FALSE(refresh_connection_endpoint(r, "https://other.test", ""));
  r.group_platform = "openai";
  r.kind = ConnectionKind::Official;
  // Official records are left alone as well: the endpoint set by the first refresh remains.
  EXPECT_FALSE(refresh_connection_endpoint(r, "https://other.test", ""));
  EXPECT_EQ(r.api_endpoint, "https://api.test/antigravity");
}

TEST(ConnectionRulesTest, ConnectionOrder) {
  auto rec = [](std::string id, Provider p, ConnectionKind kind, std::string created) {
    ConnectionRecord r;
    r.id = std::move(id);
    r.provider = p;
    r.kind = kind;
    r.created_at = std::move(created);
    return r;
  };
  std::vector<ConnectionRecord> list = {
      rec("g1", Provider::Gemini, ConnectionKind::Zelk, "2026-01-01T00:00:00+00:00"),
      rec("c2", Provider::Codex, ConnectionKind::Zelk, "2026-01-02T00:00:00+00:00"),
      rec("c1", Provider::Codex, ConnectionKind::Zelk, "2026-01-01T00:00:00+00:00"),
      rec("c1b", Provider::Codex, ConnectionKind::Zelk, "2026-01-01T00:00:00+00:00"),
      rec("co", Provider::Codex, ConnectionKind::Official, "2026-09-01T00:00:00+00:00"),
      rec("a1", Provider::Claude, ConnectionKind::Zelk, "2025-01-01T00:00:00+00:00"),
  };
  // Expected order: providers are grouped Codex, Claude, Gemini. Within Codex the Official record
  // comes first despite having the latest time, then the others follow by created_at ascending. c1
  // and c1b have equal times and c1 stays ahead.
  std::stable_sort(list.begin(), list.end(), compare_connections);
  std::vector<std::string> ids;
  for (const auto& r : list) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"co", "c1", "c1b", "c2", "a1", "g1"}));
}

TEST(ConnectionRulesTest, ServerCandidateOrderLowerCasesFullUnicode) {
  // Lower-casing goes beyond ASCII: "Ä" becomes "ä", "Σ" becomes "σ", and "İ" becomes "i" followed
  // by a combining dot.
  EXPECT_EQ(unicode_lower("ÄBC Σ İ"), "äbc σ i̇");
  std::vector<ServerCandidateOrder> list = {
      {Provider::Claude, "alpha", 1}, {Provider::Codex, "Zeta", 1}, {Provider::Codex, "Éclair", 2},
      {Provider::Codex, "beta", 9},   {Provider::Codex, "BETA", 3},
  };
  // Candidates sort by provider, with Codex before Claude, then by lower-cased name, then by group
  // id. "BETA" with id 3 precedes "beta" with id 9 because their lower-cased names tie.
  std::stable_sort(list.begin(), list.end(), compare_server_candidates);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& c : list) got.emplace_back(std::string(c.name), c.group_id);
  // "é" sorts after ASCII letters by its bytes.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"BETA", 3}, {"beta", 9}, {"Zeta", 1}, {"Éclair", 2}, {"alpha", 1}}));
}

// Each test gets a new database file in its own temporary directory, holding one Active row "c1"
// with key id 42 and server ownership. stored_ keeps that record for comparisons.
class ConnectionRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::open(dir_ / "zelk-desktop.sqlite3");
    ConnectionRecord r;
    r.id = "c1";
    r.name = "before";
    r.group_id = 1;
    r.group_name = "g";
    r.group_platform = "openai";
    r.api_endpoint = "https://a.test";
    r.model = "m";
    r.reasoning_effort = "high";
    r.state = ConnectionState::Active;
    r.created_at = "2026-01-01T00:00:00+00:00";
    r.last_activated_at = "2026-01-02T00:00:00+00:00";
    r.remote_api_key_id = 42;
    r.remote_key_ownership = RemoteKeyOwnership::Server;
    insert_connection_row(*db_, r);
    stored_ = r;
  }
  testing::TempDir dir_;
  // Declared after dir_, so the database handle is destroyed before the temporary directory
  // object.
  std::shared_ptr<Database> db_;
  ConnectionRecord stored_;
};

TEST_F(ConnectionRowsTest, UpdateChangesOnlyTheEditableColumns) {
  // Optional fields cleared to none must be stored as none, while the changes to state and
  // remote_api_key_id must be ignored; expected therefore puts the stored values back.
  ConnectionRecord changed = stored_;
  changed.name = "after";
  changed.group_id = std::nullopt;
  changed.group_name = "g2";
  changed.group_platform = std::nullopt;
  changed.api_endpoint = "https://b.test";
  changed.model = std::nullopt;
  changed.reasoning_effort = std::nullopt;
  // Not written by an update: state, times, key id, ownership.
  changed.state = ConnectionState::Ready;
  changed.remote_api_key_id = 7;
  update_connection_row(*db_, changed);

  ConnectionRecord expected = changed;
  expected.state = ConnectionState::Active;
  expected.remote_api_key_id = 42;
  EXPECT_EQ(load_connection(*db_, "c1"), expected);

  // An update aimed at an id with no row must fail with kConnectionMissing rather than change
  // nothing without a sign.
  changed.id = "missing";
  EXPECT_EQ(failure_of([&] { update_connection_row(*db_, changed); }), kConnectionMissing);
}

TEST_F(ConnectionRowsTest, DeleteNeedsTheRow) {
  // Once the row is deleted load_connection returns none, and deleting the same id again fails
  // with kConnectionMissing.
  delete_connection_row(*db_, "c1");
  EXPECT_FALSE(load_connection(*db_, "c1"));
  EXPECT_EQ(failure_of([&] { delete_connection_row(*db_, "c1"); }), kConnectionMissing);
}

}  // namespace
}  // namespace orvane
