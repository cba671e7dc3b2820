// Preview and import against a fake relay: which groups a candidate may go to, reusing the account's
// key with the same secret or creating one, the refusals, and the removal of a created key when a
// later step fails.
#include "importing/connection_import.h"

#include <gtest/gtest.h>

#include "app/commands/import_json.h"
#include "local_state/connection_secrets.h"
#include "local_state/connection_rows.h"
#include "support/failure_text.h"
#include "support/relay_test_state.h"
#include "zelk_api/relay_context.h"

namespace orvane {
namespace {

using testing::FakeReply;

// Builds one entry shaped like the relay's available-groups list. The platform decides which
// providers a group can take.
Json group(int64_t id, const char* name, const char* platform, const char* status = "active") {
  return {{"id", id}, {"name", name}, {"platform", platform}, {"subscription_type", "standard"}, {"status", status}};
}

// A missing group id is written as JSON null, so the key reads as bound to no group.
Json api_key(int64_t id, const char* secret, std::optional<int64_t> group_id, const char* status = "active") {
  Json key = {{"id", id}, {"key", secret}, {"name", "k"}, {"status", status}};
  key["group_id"] = group_id ? Json(*group_id) : Json(nullptr);
  return key;
}

// Runs each test against a signed-in fake relay. It offers five groups and four keys, answers key
// creation with key 77, and accepts deleting 77, after which reading 77 gives 404.
class ConnectionImportTest : public ::testing::Test {
 protected:
  ConnectionImportTest() {
    t_.sign_in();
    server_ = t_.relay.base_url();
    // Groups 1 and 2 are the only active openai groups. Group 3 is disabled, group 4 is anthropic
    // and group 5 is antigravity.
    t_.relay.on("GET", "/api/v1/groups/available",
                {FakeReply::data(Json::array({group(1, "Codex A", "openai"), group(2, "Codex B", "openai"),
                                              group(3, "Off", "openai", "disabled"), group(4, "Claude", "anthropic"),
                                              group(5, "Anti", "antigravity")}))});
    // Key 10 sits in group 2, key 11 in the anthropic group 4, key 12 is disabled in group 1 and
    // key 13 has no group. Each secret matches the candidate built with the same text.
    keys({api_key(10, "sk-reuse", 2), api_key(11, "sk-elsewhere", 4), api_key(12, "sk-disabled", 1, "disabled"),
          api_key(13, "sk-nogroup", std::nullopt)});
    t_.relay.on("GET", "/api/v1/settings/public", {FakeReply::data({{"api_base_url", nullptr}})});
    t_.relay.on("POST", "/api/v1/keys", {FakeReply::data(api_key(77, "sk-created", 1))});
    t_.relay.on("DELETE", "/api/v1/keys/77", {FakeReply::data(nullptr)});
    t_.relay.on("GET", "/api/v1/keys/77", {FakeReply::failure(404, "gone")});
  }

  // Replaces the key listing with a single page holding all the given items.
  void keys(const std::vector<Json>& items) {
    t_.relay.on("GET", "/api/v1/keys",
                {FakeReply::data({{"items", items}, {"total", items.size()}, {"page", 1}, {"page_size", 100}, {"pages", 1}})});
  }

  // The secret doubles as the source name suffix. The default endpoint is this relay's base URL
  // plus "/v1/", so the candidate belongs to the current server.
  ImportCandidate candidate(const std::string& key, Provider provider = Provider::Codex, std::string endpoint = "") {
    return make_import_candidate("cc_switch", "~/.cc-switch/cc-switch.db#providers/codex/" + key, "Source " + key,
                                 provider, endpoint.empty() ? server_ + "/v1/" : endpoint, key, "gpt-5");
  }

  // Builds a fresh RelayContext on every call. The scan callback reads scan_ only when invoked, so
  // tests may fill scan_ before or after asking for a context.
  ImportContext context() {
    relay_.emplace(t_.state->relay());
    return ImportContext{*relay_, *t_.state->db, *t_.keychain, [this] { return scan_; }};
  }

  // The default name has surrounding spaces; the stored name "Imported" shows it is trimmed.
  ConnectionRecord import(const ImportCandidate& c, int64_t group_id, std::string name = " Imported ") {
    return import_connection_candidate(context(), {c.fingerprint, group_id, std::move(name)});
  }

  testing::RelayTestState t_;
  std::string server_;
  ImportScan scan_;
  std::optional<RelayContext> relay_;
};

TEST_F(ConnectionImportTest, PreviewOffersTheGroupsOfEachCandidate) {
  // Seven candidates go in, and the one pointing at another host is dropped, leaving six.
  scan_.candidates = {candidate("sk-new"), candidate("sk-reuse"), candidate("sk-elsewhere"), candidate("sk-disabled"),
                      candidate("sk-claude", Provider::Claude, server_ + "/"),
                      candidate("sk-foreign", Provider::Codex, "https://other.example"),
                      candidate("sk-gem", Provider::Gemini, server_ + "/antigravity")};
  scan_.warnings = {"a scan warning"};
  const Json preview = to_json(preview_connection_imports(context()));

  const Json& list = preview["candidates"];
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> keys;
  // Also checks the order of the JSON fields, not just that they are present.
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "sourceKind", "sourcePath", "sourceName", "provider", "endpoint", "model",
                                            "keyHint", "keyStrategy", "remoteApiKeyId", "matchedGroupId",
                                            "matchedGroupName", "compatibleGroups", "willModify", "willNotModify"}));

  auto group_ids = [](const Json& c) {
    std::vector<int64_t> ids;
    for (const auto& g : c["compatibleGroups"]) ids.push_back(g["id"]);
    return ids;
  };
  EXPECT_EQ(list[0]["id"], scan_.candidates[0].fingerprint);
  EXPECT_EQ(list[0]["keyStrategy"], "create_managed");
  // The hint shows only the secret's length: "sk-new" has 6 characters.
  EXPECT_EQ(list[0]["keyHint"], "••••（6 位）");
  // Only active groups whose platform fits Codex are offered, so the disabled group 3 is left out.
  EXPECT_EQ(group_ids(list[0]), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(list[0]["remoteApiKeyId"], nullptr);
  EXPECT_EQ(list[0]["willModify"],
            Json::array({"Orvane 本地连接库", "系统钥匙串中的连接凭证副本", "当前服务器：新建一个桌面端托管 API Key"}));
  EXPECT_EQ(list[0]["willNotModify"],
            Json::array({scan_.candidates[0].locator, "现有 CC Switch Provider 记录",
                         "当前 Live Provider 配置（只有以后明确启用时才切换）", "~/.codex/auth.json"}));
  EXPECT_EQ(list[0]["compatibleGroups"][0].dump(),
            R"({"id":1,"name":"Codex A","description":null,"platform":"openai","subscriptionType":"standard","status":"active"})");

  // A candidate whose secret matches an account key is tied to that key's group 2. Only two local
  // changes are listed, since nothing is created on the server.
  EXPECT_EQ(list[1]["keyStrategy"], "reuse_existing");
  EXPECT_EQ(list[1]["remoteApiKeyId"], 10);
  EXPECT_EQ(list[1]["matchedGroupId"], 2);
  EXPECT_EQ(list[1]["matchedGroupName"], "Codex B");
  EXPECT_EQ(group_ids(list[1]), std::vector<int64_t>{2});
  EXPECT_EQ(list[1]["willModify"].size(), 2u);

  EXPECT_EQ(list[2]["keyStrategy"], "remote_unavailable");  // its key is bound to a Claude group
  EXPECT_EQ(list[2]["matchedGroupId"], 4);
  EXPECT_EQ(list[2]["matchedGroupName"], nullptr);
  EXPECT_TRUE(list[2]["compatibleGroups"].empty());
  // A disabled key is unavailable for reuse, yet its group 1 is still offered.
  EXPECT_EQ(list[3]["keyStrategy"], "remote_unavailable");  // a disabled key
  EXPECT_EQ(group_ids(list[3]), std::vector<int64_t>{1});

  EXPECT_EQ(list[4]["provider"], "claude");
  EXPECT_EQ(group_ids(list[4]), std::vector<int64_t>{4});
  // Claude lists one fewer untouched item than Codex, because the Codex auth file does not apply.
  EXPECT_EQ(list[4]["willNotModify"].size(), 3u);
  EXPECT_EQ(list[5]["provider"], "gemini");
  EXPECT_EQ(group_ids(list[5]), std::vector<int64_t>{5});

  // Scan warnings come first, then one line per ignored candidate.
  EXPECT_EQ(preview["warnings"],
            Json::array({"a scan warning", "已忽略“Source sk-foreign”：Endpoint 不属于当前服务器，或没有兼容的可用 Group"}));
}

// Candidates of another server are each mentioned, up to the bound; the rest are counted once.
TEST_F(ConnectionImportTest, PreviewBoundsTheIgnoredCandidatesWarnings) {
  for (int i = 0; i < 60; ++i) {
    scan_.candidates.push_back(candidate("sk-foreign-" + std::to_string(i), Provider::Codex, "https://other.example"));
  }
  const Json preview = to_json(preview_connection_imports(context()));
  EXPECT_TRUE(preview["candidates"].empty());
  // With 60 ignored candidates, the 10 in the trailing line mean 50 were listed one by one, so
  // kImportMaxWarnings is 50 here.
  ASSERT_EQ(preview["warnings"].size(), kImportMaxWarnings + 1);
  EXPECT_EQ(preview["warnings"][0], "已忽略“Source sk-foreign-0”：Endpoint 不属于当前服务器，或没有兼容的可用 Group");
  EXPECT_EQ(preview["warnings"].back(), "… 还有 10 条未显示");
}

TEST_F(ConnectionImportTest, ReusesTheAccountsKeyWithTheSameSecret) {
  const ImportCandidate c = candidate("sk-reuse");
  scan_.candidates = {c};
  const ConnectionRecord record = import(c, 2);
  // A reused key means no creation request reaches the relay.
  EXPECT_EQ(t_.relay.count("POST", "/api/v1/keys"), 0u);
  EXPECT_EQ(record.name, "Imported");
  EXPECT_EQ(record.remote_api_key_id, 10);
  EXPECT_EQ(record.remote_key_ownership, RemoteKeyOwnership::External);
  EXPECT_EQ(record.api_endpoint, server_);  // the group's endpoint, not the candidate's text
  EXPECT_EQ(record.model, "gpt-5");
  EXPECT_EQ(record.state, ConnectionState::Ready);
  EXPECT_EQ(record.group_name, "Codex B");
  // The new connection id is generated with 36 characters.
  EXPECT_EQ(record.id.size(), 36u);
  // The stored row and the keychain secret must both round-trip exactly.
  EXPECT_EQ(load_connection(*t_.state->db, record.id), record);
  EXPECT_EQ(load_connection_secret(*t_.keychain, record.id), "sk-reuse");

  // The same key a second time.
  EXPECT_EQ(testing::failure_of([&] { import(c, 2); }), "这个远端 API Key 已经导入，无需重复添加");
  // The duplicate is refused before anything is written, and the existing key is left alone.
  EXPECT_EQ(t_.relay.count("DELETE", "/api/v1/keys/10"), 0u);
  EXPECT_EQ(list_connections(*t_.state->db).size(), 1u);
}

TEST_F(ConnectionImportTest, CreatesAKeyInTheChosenGroup) {
  const ImportCandidate c = candidate("sk-new");
  scan_.candidates = {c};
  const ConnectionRecord record = import(c, 1);
  const auto posts = t_.relay.requests_to("POST", "/api/v1/keys");
  ASSERT_EQ(posts.size(), 1u);
  // The creation request carries the trimmed name and the chosen group. The stored secret then
  // comes from the relay's reply, not from the candidate.
  EXPECT_EQ(posts[0].json(), Json({{"name", "Imported"}, {"group_id", 1}}));
  EXPECT_EQ(record.remote_api_key_id, 77);
  EXPECT_EQ(record.remote_key_ownership, RemoteKeyOwnership::Server);
  EXPECT_EQ(load_connection_secret(*t_.keychain, record.id), "sk-created");
}

TEST_F(ConnectionImportTest, Refusals) {
  scan_.candidates = {candidate("sk-new"), candidate("sk-elsewhere"), candidate("sk-disabled"), candidate("sk-nogroup"),
                      candidate("sk-claude", Provider::Claude, server_)};
  struct Case {
    size_t candidate;
    int64_t group;
    std::string name;
    std::string error;
  };
  // In order: a blank name, a disabled group, an unknown group, a Codex candidate aimed at the
  // anthropic group, a Claude candidate aimed at an openai group, a key bound to group 4, a key
  // with no group, and a disabled key.
  const std::vector<Case> cases = {
      {0, 1, "  ", "连接名称需为 1–64 个字符"},
      {0, 3, "n", "所选 Group 已不可用，请重新扫描"},
      {0, 99, "n", "所选 Group 已不可用，请重新扫描"},
      {0, 4, "n", "导入配置的 Provider、Endpoint 与所选 Group 不匹配"},
      {4, 1, "n", "导入配置的 Provider、Endpoint 与所选 Group 不匹配"},
      {1, 1, "n", "匹配到的外部 API Key 已绑定其他 Group；Orvane 不会自动修改它"},
      {3, 1, "n", "匹配到的外部 API Key 已绑定其他 Group；Orvane 不会自动修改它"},
      {2, 1, "n", "匹配到的远端 API Key 状态为 disabled，不能导入"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::failure_of([&] { import(scan_.candidates[c.candidate], c.group, c.name); }), c.error);
  }
  // An id that matches no scanned candidate's fingerprint is refused.
  EXPECT_EQ(testing::failure_of([&] { import_connection_candidate(context(), {"0123", 1, "n"}); }),
            "导入来源已变化，请重新扫描并确认");
  // Every refusal happens before a key is created or a row is stored.
  EXPECT_EQ(t_.relay.count("POST", "/api/v1/keys"), 0u);
  EXPECT_TRUE(list_connections(*t_.state->db).empty());
}

TEST_F(ConnectionImportTest, ACreatedKeyIsDeletedWhenALaterStepFails) {
  const ImportCandidate c = candidate("sk-new");
  scan_.candidates = {c};
  // Making keychain writes fail stops the import after key 77 is created, so the key must be
  // deleted again.
  t_.keychain->fail_writes = "keyring locked";
  EXPECT_EQ(testing::failure_of([&] { import(c, 1); }), "无法保存连接密钥：keyring locked");
  EXPECT_EQ(t_.relay.count("DELETE", "/api/v1/keys/77"), 1u);
  EXPECT_TRUE(list_connections(*t_.state->db).empty());

  // The insert fails: the keychain copy and the created key are both removed.
  t_.keychain->fail_writes.reset();
  // The trigger makes every insert into connections abort with "refused".
  t_.state->db->lock_database().execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON connections BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const size_t writes = t_.keychain->write_count();
  EXPECT_EQ(testing::failure_of([&] { import(c, 1); }), "本地数据库错误：refused");
  EXPECT_EQ(t_.relay.count("DELETE", "/api/v1/keys/77"), 2u);
  // The keychain copy was written before the insert failed, and was then removed again.
  EXPECT_EQ(t_.keychain->write_count(), writes + 1);  // the copy was written, then removed again
  // Only the session account is left, so no connection secret survives.
  EXPECT_EQ(t_.keychain->accounts(), std::vector<std::string>{"zelk-session"});
  t_.state->db->lock_database().execute_batch("DROP TRIGGER refuse");

  // The stored connections cannot be read: the created key goes as well.
  t_.state->db->lock_database().execute_batch("ALTER TABLE connections RENAME TO connections_away");
  EXPECT_TRUE(testing::failure_of([&] { import(c, 1); }).starts_with("本地数据库错误："));
  EXPECT_EQ(t_.relay.count("DELETE", "/api/v1/keys/77"), 3u);
  t_.state->db->lock_database().execute_batch("ALTER TABLE connections_away RENAME TO connections");

  // A reused key is never deleted, whatever fails.
  scan_.candidates = {candidate("sk-reuse")};
  t_.keychain->fail_writes = "keyring locked";
  // Key 10 already existed on the account, so a failure must not delete it.
  EXPECT_EQ(testing::failure_of([&] { import(scan_.candidates[0], 2); }), "无法保存连接密钥：keyring locked");
  EXPECT_EQ(t_.relay.count("DELETE", "/api/v1/keys/10"), 0u);
}

TEST_F(ConnectionImportTest, AServiceThatCannotAnswerFailsBothCommands) {
  scan_.candidates = {candidate("sk-new")};
  // A failing key listing stops preview and import alike with the relay's own message, before any
  // key is created.
  t_.relay.on("GET", "/api/v1/keys", {FakeReply::failure(503, "维护中")});
  EXPECT_EQ(testing::failure_of([&] { preview_connection_imports(context()); }), "维护中");
  EXPECT_EQ(testing::failure_of([&] { import(scan_.candidates[0], 1); }), "维护中");
  EXPECT_EQ(t_.relay.count("POST", "/api/v1/keys"), 0u);
}

TEST_F(ConnectionImportTest, ReadsTheInputRecord) {
  // The input record may be a positional array of id, group and name. A fractional groupId is
  // rejected with JsonReadError.
  const ImportConnectionInput input = read_import_connection_input(Json::parse(R"(["id", 5, "name"])"));
  EXPECT_EQ(input.candidate_id, "id");
  EXPECT_EQ(input.group_id, 5);
  EXPECT_EQ(input.name, "name");
  EXPECT_THROW(read_import_connection_input(Json::parse(R"({"candidateId":"id","groupId":1.5,"name":"n"})")),
               JsonReadError);
}

}  // namespace
}  // namespace orvane
