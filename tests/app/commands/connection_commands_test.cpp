/*
 * Tests the create, update, delete and enable connection commands against a fake relay, a keychain
 * and the local database held by DashboardFixture. ServiceKeys keeps the service's API keys in a
 * map behind a mutex and registers relay handlers so POST, GET, PUT and DELETE really change it.
 * Each test then checks the three places a connection lives: the service's key, the keychain
 * secret under "connection:<id>", and the connections row. The refusal and rollback tests also
 * count relay requests, to show that nothing reached the service or that a step was undone.
 */
#include "app/commands/connection_commands.h"

#include <map>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/app_error.h"
#include "configuration/config_backups.h"
#include "local_state/connection_rows.h"
#include "local_state/database.h"
#include "support/dashboard_fixture.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using testing::DashboardFixture;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::required_failure_of;

// The service's keys as records that POST, GET, PUT and DELETE really change, so that each test can
// check what the service holds afterwards.
class ServiceKeys {
 public:
  // The constructor must run after the fixture exists, because it points the fixture's live key
  // list at this map and registers the creation route on its relay.
  explicit ServiceKeys(DashboardFixture& f) : f_(f) {
    // The key list is read from the map on every request, so keys added or deleted later show up
    // without registering anything again.
    f_.live_keys = [this] {
      std::lock_guard lock(mutex_);
      Json items = Json::array();
      for (const auto& [id, key] : keys_) items.push_back(key);
      return items;
    };
    // Tests that change groups or public settings afterwards call serve() again themselves.
    f_.serve();
    f_.t.relay.on("POST", "/api/v1/keys", [this](const RecordedRequest& r) {
      const Json body = r.json();
      std::lock_guard lock(mutex_);
      // Ids are handed out from 21 upward, so the first create in a test makes key 21 and the next
      // makes key 22, even if key 21 was deleted in between.
      const int64_t id = next_id_++;
      keys_[id] = DashboardFixture::key(id, body["name"], body["group_id"].get<int64_t>());
      // Each created key gets its own GET, PUT and DELETE routes, so later requests for that id
      // hit the map.
      serve_locked(id);
      return FakeReply::data(keys_[id]);
    });
  }

  // Puts a key in place without a POST, under the id it carries, and gives it the same per-id
  // routes a created key gets.
  void add(const Json& key) {
    std::lock_guard lock(mutex_);
    keys_[key["id"].get<int64_t>()] = key;
    serve_locked(key["id"].get<int64_t>());
  }
  // Returns a copy of the key as the service now holds it, or nullopt once a DELETE has removed
  // it.
  std::optional<Json> get(int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(id);
    return it == keys_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  // Only called with mutex_ already held; the handlers it registers run later and take the lock
  // themselves.
  void serve_locked(int64_t id) {
    const std::string path = "/api/v1/keys/" + std::to_string(id);
    f_.t.relay.on("GET", path, [this, id](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      auto it = keys_.find(id);
      // Once a DELETE has erased the key, reads answer 404, which is how the commands learn that a
      // key is gone.
      return it == keys_.end() ? FakeReply::failure(404, "not found") : FakeReply::data(it->second);
    });
    f_.t.relay.on("PUT", path, [this, id](const RecordedRequest& r) {
      const Json body = r.json();
      std::lock_guard lock(mutex_);
      // Only the name and group change on PUT, like the fields an edit sends; everything else the
      // key had stays.
      keys_[id]["name"] = body["name"];
      keys_[id]["group_id"] = body["group_id"];
      return FakeReply::data(keys_[id]);
    });
    f_.t.relay.on("DELETE", path, [this, id](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      keys_.erase(id);
      // The delete succeeds with a null body.
      return FakeReply::data(nullptr);
    });
  }

  DashboardFixture& f_;
  std::mutex mutex_;
  std::map<int64_t, Json> keys_;
  // Starts at 21 so that created keys never collide with the small ids the tests add by hand.
  int64_t next_id_ = 21;
};

// Makes every later change of the table fail inside the database.
void refuse(Database& db, std::string_view operation) {
  // The trigger aborts the statement inside SQLite, so the command sees a real database error with
  // the text "refused", which the tests expect after the "本地数据库错误：" prefix.
  DatabaseLock lock = db.lock_database();
  lock.execute_batch(fmt::format("CREATE TRIGGER refuse BEFORE {} ON connections BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                 operation));
}

// Wraps the fields in an "input" object; a null model means no default model is chosen.
Json create_input(std::string name, std::string provider, int64_t group_id, Json model = nullptr) {
  return {{"input", {{"name", std::move(name)}, {"provider", std::move(provider)}, {"groupId", group_id}, {"model", model}}}};
}

class ConnectionCommandsTest : public ::testing::Test {
 protected:
  // The database the commands write to, so tests can read rows back directly.
  Database& db() { return *f_.t.state->db; }
  // Counts the requests the relay received for one method and path, including ones answered with a
  // failure.
  size_t count(const char* method, const std::string& path) { return f_.t.relay.count(method, path); }

  DashboardFixture f_;
  // Declared after f_ so the fixture is built first; ServiceKeys registers on its relay in its
  // constructor.
  ServiceKeys service_{f_};
};

TEST_F(ConnectionCommandsTest, CreateMakesTheKeyThenTheSecretThenTheRow) {
  // The trailing slash of the base URL is dropped in the stored endpoint, as the assertion on
  // api_endpoint shows.
  f_.public_settings = {{"api_base_url", "https://api.example.test/v1/"}};
  f_.serve();
  // Both the name's surrounding spaces and the endpoint's slash are trimmed before the key, the
  // secret and the row are made.
  const Json snapshot = f_.run("create_connection", create_input("  My Conn ", "codex", 1, "gpt-5"));

  const std::vector<ConnectionRecord> rows = list_connections(db());
  ASSERT_EQ(rows.size(), 1u);
  const ConnectionRecord& row = rows[0];
  EXPECT_EQ(row.name, "My Conn");
  EXPECT_EQ(row.group_id, 1);
  EXPECT_EQ(row.api_endpoint, "https://api.example.test/v1");
  EXPECT_EQ(row.model, "gpt-5");
  // 21 is the first id ServiceKeys hands out, so the row points at the key the POST just made.
  EXPECT_EQ(row.remote_api_key_id, 21);
  EXPECT_EQ(row.remote_key_ownership, RemoteKeyOwnership::Server);
  EXPECT_EQ(row.state, ConnectionState::Ready);
  EXPECT_EQ(row.id.size(), 36u);
  // The secret comes from the created key, so key 21 is stored as "sk-21" under the row's id.
  EXPECT_EQ(f_.t.keychain->stored("connection:" + row.id), "sk-21");
  EXPECT_EQ(service_.get(21)->at("name"), "My Conn");
  // The new row is the second entry of the returned snapshot's connections.
  EXPECT_EQ(snapshot["connections"][1]["id"], row.id);
  EXPECT_EQ(snapshot["connectionReconciliations"][0]["status"], "ok");
}

TEST_F(ConnectionCommandsTest, CreateRefusesBeforeAskingTheService) {
  // Group 4 is of openai type but paused, so choosing it must fail like a missing group.
  f_.groups.push_back(DashboardFixture::group(4, "Off", "openai", "paused"));
  f_.serve();
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {create_input(" ", "codex", 1), "连接名称需为 1–64 个字符"},
      {create_input("x", "codex", 9), "所选 Group 已不可用，请刷新后重试"},
      {create_input("x", "codex", 4), "所选 Group 已不可用，请刷新后重试"},
      {create_input("x", "claude", 1), "claude 不能绑定 openai 类型的 Group"},
      {create_input("x", "codex", 1, "bad model"), "默认模型标识不正确，请重新选择"},
  };
  // Each case is refused before any key is made: a name that trims to nothing, an unknown or
  // paused group, a group type the provider cannot bind, and a model id with a space.
  for (const Case& c : cases) {
    EXPECT_EQ(required_failure_of([&] { f_.run("create_connection", c.args); }), c.error);
  }
  EXPECT_EQ(count("POST", "/api/v1/keys"), 0u);
  EXPECT_TRUE(list_connections(db()).empty());
}

TEST_F(ConnectionCommandsTest, CreateUndoesTheKeyWhenTheSecretOrTheRowFails) {
  // The first key is created and then the secret write fails, so key 21 must be deleted again.
  f_.t.keychain->fail_writes = "locked";
  EXPECT_EQ(required_failure_of([&] { f_.run("create_connection", create_input("A", "codex", 1)); }),
            "无法保存连接密钥：locked");
  EXPECT_FALSE(service_.get(21));
  f_.t.keychain->fail_writes.reset();

  // Now the secret is stored but the row insert fails, so key 22 must be removed with exactly one
  // DELETE.
  refuse(db(), "INSERT");
  EXPECT_EQ(required_failure_of([&] { f_.run("create_connection", create_input("B", "codex", 1)); }),
            "本地数据库错误：refused");
  EXPECT_FALSE(service_.get(22));
  EXPECT_EQ(count("DELETE", "/api/v1/keys/22"), 1u);
  EXPECT_TRUE(list_connections(db()).empty());
  // A failed create answers without building a snapshot, so no profile request is made.
  for (const auto& request : f_.t.relay.requests()) {
    EXPECT_NE(request.method + request.path, "GET/api/v1/user/profile");  // no snapshot after a failure
  }
}

// Every edit also asks for reasoning effort "high", which the test checks lands on the row.
Json update_input(const std::string& id, std::string name, int64_t group_id) {
  return {{"input", {{"id", id}, {"name", std::move(name)}, {"groupId", group_id}, {"reasoningEffort", "high"}}}};
}

TEST_F(ConnectionCommandsTest, UpdateRenamesTheKeyAsItsOwnershipSays) {
  f_.groups.push_back(DashboardFixture::group(4, "GPT Pro", "openai"));
  f_.serve();
  struct Case {
    RemoteKeyOwnership ownership;
    std::string remote_name;
  };
  // A server-owned key gets the plain name, while a desktop-owned key gets the name behind the
  // "Orvane · " prefix.
  for (const Case& c : {Case{RemoteKeyOwnership::Server, "New"}, Case{RemoteKeyOwnership::Desktop, "Orvane · New"}}) {
    const int64_t key_id = c.ownership == RemoteKeyOwnership::Server ? 11 : 12;
    const std::string id = "c" + std::to_string(key_id);
    service_.add(DashboardFixture::key(key_id, "Old", 1));
    f_.store(id, Provider::Codex, key_id, 1, c.ownership, "Old");

    // The spaces around " New " are trimmed in both the key's name and the row's name.
    f_.run("update_connection", update_input(id, " New ", 4));
    EXPECT_EQ(service_.get(key_id)->at("name"), c.remote_name);
    EXPECT_EQ(service_.get(key_id)->at("group_id"), 4);
    const ConnectionRecord row = *load_connection(db(), id);
    EXPECT_EQ(row.name, "New");
    EXPECT_EQ(row.group_id, 4);
    EXPECT_EQ(row.group_name, "GPT Pro");
    EXPECT_EQ(row.reasoning_effort, "high");
  }
}

TEST_F(ConnectionCommandsTest, UpdateRestoresTheKeyWhenTheRowFails) {
  f_.groups.push_back(DashboardFixture::group(4, "GPT Pro", "openai"));
  f_.serve();
  service_.add(DashboardFixture::key(11, "Old", 1));
  f_.store("c1", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Old");
  // The key update succeeds and then the row update is refused.
  refuse(db(), "UPDATE");

  EXPECT_EQ(required_failure_of([&] { f_.run("update_connection", update_input("c1", "New", 4)); }),
            "本地数据库错误：refused");
  // Two PUTs are expected: one that applies the new name and group, and one that puts the old ones
  // back after the row fails.
  EXPECT_EQ(count("PUT", "/api/v1/keys/11"), 2u);
  EXPECT_EQ(service_.get(11)->at("name"), "Old");
  EXPECT_EQ(service_.get(11)->at("group_id"), 1);
  EXPECT_EQ(load_connection(db(), "c1")->name, "Old");
}

TEST_F(ConnectionCommandsTest, UpdateRefusals) {
  f_.groups.push_back(DashboardFixture::group(4, "Anti", "antigravity"));
  f_.serve();
  service_.add(DashboardFixture::key(11, "Work", 1));
  // "active" becomes the codex connection in use, which bars editing it.
  f_.store("active", Provider::Codex, 11, 1);
  mark_connection_active(db(), Provider::Codex, "active", "2026-01-01T00:00:00+00:00");
  f_.store("nokey", Provider::Codex, std::nullopt, 1);
  // shared-claude and shared-codex share key 12, so a group change has to suit both providers.
  f_.store("shared-claude", Provider::Claude, 12, 2);
  f_.store("shared-codex", Provider::Codex, 12, 1);
  f_.store("external", Provider::Claude, 13, 2, RemoteKeyOwnership::External);
  struct Case {
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {update_input("missing", "x", 1), "连接不存在或已被删除"},
      {update_input("official:codex", "x", 1), "连接不存在或已被删除"},
      {update_input("active", "x", 1), "当前连接正在使用，请先切换到官方账号或其他连接"},
      {update_input("nokey", "x", 1), "连接缺少远端 API Key 标识，无法安全编辑"},
      {update_input("shared-claude", "x", 4), "这个服务器 API Key 也已用于 codex，所选 Group 与该 Provider 不兼容"},
      {update_input("external", "x", 4), "导入的外部 API Key 不由 Orvane 修改；请先在网页调整 Group 后刷新"},
  };
  // Every refusal comes before a PUT, as the count on key 11 afterwards shows.
  for (const Case& c : cases) {
    EXPECT_EQ(required_failure_of([&] { f_.run("update_connection", c.args); }), c.error) << c.args.dump();
  }
  EXPECT_EQ(count("PUT", "/api/v1/keys/11"), 0u);

  // An external key may keep its group, and then only the local row changes.
  f_.run("update_connection", update_input("external", "Renamed", 2));  // same group: only the row changes
  EXPECT_EQ(load_connection(db(), "external")->name, "Renamed");
  EXPECT_EQ(f_.t.relay.requests_to("PUT", "/api/v1/keys/13").size(), 0u);
}

// A row of a kind this version does not know is neither changed nor taken for an official account.
TEST_F(ConnectionCommandsTest, ARowOfUnknownKindIsNeitherEditedNorDeleted) {
  service_.add(DashboardFixture::key(11, "Work", 1));
  f_.store("future", Provider::Codex, 11, 1);
  // The kind is written straight into the table because the commands themselves only store kinds
  // they know.
  db().lock_database().execute_batch("UPDATE connections SET kind = 'team' WHERE id = 'future'");
  EXPECT_EQ(required_failure_of([&] { f_.run("update_connection", update_input("future", "x", 1)); }),
            "连接类型“team”无法识别，不能编辑");
  EXPECT_EQ(required_failure_of([&] { f_.run("delete_connection", {{"connectionId", "future"}}); }),
            "连接类型“team”无法识别，不能删除");
  EXPECT_EQ(count("PUT", "/api/v1/keys/11"), 0u);
  EXPECT_TRUE(service_.get(11));
  EXPECT_EQ(list_connections(db()).size(), 1u);
}

// A state, provider or key ownership this version does not know: the row is neither edited nor
// deleted, its key is not touched, and the refusal names the text.
TEST_F(ConnectionCommandsTest, ARowWithATextThisVersionDoesNotKnowIsNeitherEditedNorDeleted) {
  struct Case {
    std::string sql;  // run on the stored row "future"
    std::string edit_error;
    std::string delete_error;
  };
  const std::vector<Case> cases = {
      {"kind = 'zelk', state = 'suspended-v9'", "连接状态“suspended-v9”无法识别，不能编辑",
       "连接状态“suspended-v9”无法识别，不能删除"},
      {"state = 'paused'", "连接状态“paused”无法识别，不能编辑", "连接状态“paused”无法识别，不能删除"},
      {"provider = 'cursor'", "连接 Provider“cursor”无法识别，不能编辑", "连接 Provider“cursor”无法识别，不能删除"},
      {"remote_key_ownership = 'shared-v2'", "远端 API Key 归属“shared-v2”无法识别，不能编辑",
       "远端 API Key 归属“shared-v2”无法识别，不能删除"},
  };
  service_.add(DashboardFixture::key(11, "Work", 1));
  // Each round stores a fresh "future" row, changes one text, and deletes the row at the end so
  // the next case starts clean.
  for (const Case& c : cases) {
    f_.store("future", Provider::Codex, 11, 1);
    // The first case makes both kind and state unknown, and the refusal names the state.
    db().lock_database().execute_batch("UPDATE connections SET " + c.sql + " WHERE id = 'future'");
    const std::string row = f_.stored_row("future");
    // failure_of yields the command's error text without requiring one, so a command that went
    // through would show up as a mismatch here.
    EXPECT_EQ(testing::failure_of([&] { f_.run("update_connection", update_input("future", "x", 1)); }), c.edit_error);
    EXPECT_EQ(testing::failure_of([&] { f_.run("delete_connection", {{"connectionId", "future"}}); }),
              c.delete_error);
    // The whole stored row, compared as text, must be unchanged after both refusals.
    EXPECT_EQ(f_.stored_row("future"), row) << c.sql;
    EXPECT_EQ(f_.t.keychain->stored("connection:future"), "sk-11") << c.sql;
    delete_connection_row(db(), "future");
  }
  EXPECT_EQ(count("PUT", "/api/v1/keys/11"), 0u);
  EXPECT_EQ(count("DELETE", "/api/v1/keys/11"), 0u);
  EXPECT_TRUE(service_.get(11));
}

// Another row on the same key that this version does not understand would lose its key with the
// deletion, or see it renamed and regrouped by the edit: both stop before anything changes.
TEST_F(ConnectionCommandsTest, AKeySharedWithARowThisVersionDoesNotKnowIsNeitherChangedNorDeleted) {
  service_.add(DashboardFixture::key(11, "Work", 1));
  f_.store("mine", Provider::Codex, 11, 1);
  // "future" shares key 11 with "mine", so any change to mine's key would also reach future.
  f_.store("future", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Future");
  db().lock_database().execute_batch("UPDATE connections SET kind = 'future-kind' WHERE id = 'future'");
  const std::string mine = f_.stored_row("mine");
  const std::string future = f_.stored_row("future");

  // Deleting mine is refused because it would also remove the key future still depends on; the
  // error names both the sharer and its unknown kind.
  EXPECT_EQ(testing::failure_of([&] { f_.run("delete_connection", {{"connectionId", "mine"}}); }),
            "这个服务器 API Key 也用于连接“Future”（连接类型“future-kind”无法识别），不能删除");
  EXPECT_EQ(testing::failure_of([&] { f_.run("update_connection", update_input("mine", "Renamed", 1)); }),
            "这个服务器 API Key 也用于连接“Future”（连接类型“future-kind”无法识别），不能编辑");
  EXPECT_EQ(f_.stored_row("mine"), mine);
  EXPECT_EQ(f_.stored_row("future"), future);
  EXPECT_EQ(f_.t.keychain->stored("connection:future"), "sk-11");
  EXPECT_EQ(count("PUT", "/api/v1/keys/11"), 0u);
  EXPECT_EQ(count("DELETE", "/api/v1/keys/11"), 0u);
  EXPECT_EQ(service_.get(11)->at("name"), "Work");
}

// What the read-back after a key update decides.
TEST_F(ConnectionCommandsTest, UpdateTrustsTheReadBack) {
  service_.add(DashboardFixture::key(11, "Old", 1));
  f_.store("c1", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Old");
  struct Case {
    std::string name;
    std::vector<FakeReply> put;
    // A null read_back makes the GET answer 500 "gone away".
    Json read_back;  // null: the read-back fails
    std::string outcome;
  };
  const Json updated = DashboardFixture::key(11, "New", 1);
  const Json unchanged = DashboardFixture::key(11, "Old", 1);
  // Success depends on whether the read-back matches, not on the PUT: a dropped or refused PUT
  // still succeeds when the read-back shows the change, and a refused PUT reports its own error
  // when the read-back differs or fails. An answered PUT fails when the read-back differs, here
  // only in status, or when the read-back itself fails.
  const std::vector<Case> cases = {
      {"put lost, read-back shows the change", {FakeReply::dropped()}, updated, "no error"},
      {"put refused, read-back shows the change", {FakeReply::failure(409, "busy")}, updated, "no error"},
      {"put refused, read-back differs", {FakeReply::failure(409, "busy")}, unchanged, "busy"},
      {"put answered, read-back differs", {FakeReply::data(nullptr)}, DashboardFixture::key(11, "New", 1, "disabled"),
       "更新请求完成，但远端复核不一致（状态：disabled）"},
      {"put answered, read-back fails", {FakeReply::data(nullptr)}, nullptr, "更新后无法复核远端 API Key：gone away"},
      {"put refused, read-back fails", {FakeReply::failure(409, "busy")}, nullptr, "busy"},
  };
  for (const Case& c : cases) {
    // Routes set here replace the ServiceKeys handlers for key 11, so each case only sees its
    // scripted replies.
    f_.t.relay.on("PUT", "/api/v1/keys/11", c.put);
    f_.t.relay.on("GET", "/api/v1/keys/11",
                  {c.read_back.is_null() ? FakeReply::failure(500, "gone away") : FakeReply::data(c.read_back)});
    EXPECT_EQ(testing::failure_of([&] { f_.run("update_connection", update_input("c1", "New", 1)); }), c.outcome)
        << c.name;
  }
  // A lost PUT followed by a 404 read-back means the key is gone, which gets its own error.
  f_.t.relay.on("PUT", "/api/v1/keys/11", {FakeReply::dropped()});
  f_.t.relay.on("GET", "/api/v1/keys/11", {FakeReply::failure(404, "no")});
  EXPECT_EQ(required_failure_of([&] { f_.run("update_connection", update_input("c1", "New", 1)); }),
            "远端 API Key 已被删除，无法更新本机连接");
}

TEST_F(ConnectionCommandsTest, DeleteRemovesTheKeyWithEverySharer) {
  service_.add(DashboardFixture::key(11, "Work", 3));
  // claude and gemini share key 11, so deleting either one removes the key for both.
  f_.store("claude", Provider::Claude, 11, 3);
  f_.store("gemini", Provider::Gemini, 11, 3);
  f_.store("other", Provider::Gemini, 12, 3);

  // While gemini is the active connection, the shared key may not be deleted.
  mark_connection_active(db(), Provider::Gemini, "gemini", "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(required_failure_of([&] { f_.run("delete_connection", {{"connectionId", "claude"}}); }),
            "这个服务器 API Key 仍在其他 Provider 中使用，请先切换后再删除");
  EXPECT_TRUE(service_.get(11));
  EXPECT_EQ(list_connections(db()).size(), 3u);

  // After gemini switches to its external connection, the delete goes through and removes the key,
  // both sharing rows and both secrets, leaving only "other".
  mark_connection_active(db(), Provider::Gemini, "external:gemini", "2026-01-01T00:00:00+00:00");
  f_.run("delete_connection", {{"connectionId", "claude"}});
  EXPECT_FALSE(service_.get(11));
  EXPECT_EQ(list_connections(db()).size(), 1u);
  EXPECT_FALSE(f_.t.keychain->stored("connection:claude"));
  EXPECT_FALSE(f_.t.keychain->stored("connection:gemini"));
}

TEST_F(ConnectionCommandsTest, DeleteKeepsTheKeyOfAnExternalConnectionOrWhenTheServiceFails) {
  service_.add(DashboardFixture::key(11, "Theirs", 1));
  f_.store("external", Provider::Codex, 11, 1, RemoteKeyOwnership::External);
  // An external key is never deleted on the service; only the local row goes.
  f_.run("delete_connection", {{"connectionId", "external"}});
  EXPECT_TRUE(service_.get(11));
  EXPECT_FALSE(load_connection(db(), "external"));
  EXPECT_EQ(count("DELETE", "/api/v1/keys/11"), 0u);

  f_.store("mine", Provider::Codex, 12, 1);
  // Key 12 was never added to ServiceKeys; these scripted routes refuse the delete and then show
  // the key still present.
  f_.t.relay.on("DELETE", "/api/v1/keys/12", {FakeReply::failure(403, "forbidden")});
  f_.t.relay.on("GET", "/api/v1/keys/12", {FakeReply::data(DashboardFixture::key(12, "Work", 1))});
  // The service's error is passed on, and the row and its secret are kept because the key still
  // exists.
  EXPECT_EQ(required_failure_of([&] { f_.run("delete_connection", {{"connectionId", "mine"}}); }), "forbidden");
  EXPECT_TRUE(load_connection(db(), "mine"));
  EXPECT_EQ(f_.t.keychain->stored("connection:mine"), "sk-12");

  // The built-in official connection ids cannot be deleted; they are reported as missing.
  EXPECT_EQ(required_failure_of([&] { f_.run("delete_connection", {{"connectionId", "official:codex"}}); }),
            "连接不存在或已被删除");
}

TEST_F(ConnectionCommandsTest, EnableRefusesBadCandidateIds) {
  // A candidate id needs the "server" prefix, a positive numeric key id and exactly one provider
  // part; anything else fails as a bad id.
  for (const char* id : {"server:0:codex", "server:7:codex:x", "srv:7:codex", "server:x:codex", "server:-3:codex"}) {
    EXPECT_EQ(required_failure_of([&] { f_.run("enable_server_connection", {{"candidateId", id}}); }),
              "服务器连接标识不正确，请刷新后重试")
        << id;
  }
  // The provider part must be present and lowercase.
  for (const char* id : {"server:7:Codex", "server:7"}) {
    EXPECT_EQ(required_failure_of([&] { f_.run("enable_server_connection", {{"candidateId", id}}); }),
              "服务器连接 Provider 不正确，请刷新后重试")
        << id;
  }
  // All these refusals come before the service is asked about the key.
  EXPECT_TRUE(f_.t.relay.requests_to("GET", "/api/v1/keys/7").empty());
}

TEST_F(ConnectionCommandsTest, EnableCreatesAndActivatesOrReusesTheConnection) {
  service_.add(DashboardFixture::key(31, "Zelk Desktop · Shared", 1));
  // The row id is built from the key id and the provider, and the name is the part after " · ", so
  // "Zelk Desktop · Shared" becomes "Shared".
  const Json result = f_.run("enable_server_connection", {{"candidateId", "server:31:codex"}});
  EXPECT_EQ(result["connectionId"], "server-31-codex");
  EXPECT_EQ(result["connectionName"], "Shared");
  const ConnectionRecord row = *load_connection(db(), "server-31-codex");
  EXPECT_EQ(row.state, ConnectionState::Active);
  EXPECT_EQ(row.remote_key_ownership, RemoteKeyOwnership::Server);
  EXPECT_EQ(row.remote_api_key_id, 31);
  // Enabling also writes the key's secret into codex's config.toml.
  EXPECT_NE(testing::read_file(f_.config_dir(Provider::Codex) / "config.toml").find("sk-31"), std::string::npos);

  mark_connection_active(db(), Provider::Codex, "external:codex", "2026-01-01T00:00:00+00:00");
  testing::write_file(f_.config_dir(Provider::Codex) / "config.toml", "model_provider = \"other\"\n");
  // After switching away and overwriting the config, enabling the same candidate again reuses the
  // existing row rather than adding a second one.
  const Json again = f_.run("enable_server_connection", {{"candidateId", "server:31:codex"}});
  EXPECT_EQ(again["connectionId"], "server-31-codex");
  EXPECT_EQ(list_connections(db()).size(), 1u);
}

TEST_F(ConnectionCommandsTest, EnableRemovesItsNewRowWhenTheActivationFails) {
  // The key is usable when enabling looks, and disabled when the activation checks it again.
  f_.t.relay.on("GET", "/api/v1/keys/31", {FakeReply::data(DashboardFixture::key(31, "Work", 1)),
                                           FakeReply::data(DashboardFixture::key(31, "Work", 1, "disabled"))});
  // The second GET reports the key disabled, so the activation refuses the switch.
  EXPECT_EQ(required_failure_of([&] { f_.run("enable_server_connection", {{"candidateId", "server:31:codex"}}); }),
            "远端 API Key 状态为 disabled，已阻止切换");
  // The row and secret made just before the failed activation are both removed.
  EXPECT_FALSE(load_connection(db(), "server-31-codex"));
  EXPECT_FALSE(f_.t.keychain->stored("connection:server-31-codex"));
}

TEST_F(ConnectionCommandsTest, EnableRefusesKeysThatCannotServe) {
  f_.groups.push_back(DashboardFixture::group(4, "Paused", "openai", "paused"));
  f_.serve();
  struct Case {
    Json key;  // null: deleted
    std::string candidate;
    std::string error;
  };
  const std::vector<Case> cases = {
      {nullptr, "server:41:codex", "服务器连接已被删除，请刷新后重试"},
      {DashboardFixture::key(42, "k", 1, "expired"), "server:42:codex", "服务器连接状态为 expired，暂时不能启用"},
      {DashboardFixture::key(43, "k", std::nullopt), "server:43:codex", "服务器连接尚未绑定 Group，无法启用"},
      {DashboardFixture::key(44, "k", 4), "server:44:codex", "服务器连接所属 Group 已不可用"},
      {DashboardFixture::key(45, "k", 1), "server:45:gemini", "gemini 不能使用 openai 类型的服务器连接"},
  };
  for (const Case& c : cases) {
    // Case 41 gets no key and a 404 route, so the service reports it deleted.
    if (!c.key.is_null()) service_.add(c.key);
    if (c.key.is_null()) f_.t.relay.on("GET", "/api/v1/keys/41", {FakeReply::failure(404, "no")});
    EXPECT_EQ(required_failure_of([&] { f_.run("enable_server_connection", {{"candidateId", c.candidate}}); }), c.error);
  }
  // No case leaves a row behind.
  EXPECT_TRUE(list_connections(db()).empty());
}

}  // namespace
}  // namespace orvane
