// The deep health check of a stored connection against a loopback stand-in for each tool's own API:
// what is asked, with which headers and bodies, and the verdict for each kind of answer.
#include "connectivity/connectivity_check.h"

#include <chrono>

#include <gtest/gtest.h>

#include "app/commands/connectivity_json.h"
#include "local_state/connection_rows.h"
#include "local_state/database.h"
#include "support/failure_text.h"
#include "support/fake_relay.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;

// A model list with two ids: checks that succeed report model_count 2, and "m-1" is both the
// stored default and the first listed id.
const Json kTwoModels = Json::parse(R"({"data":[{"id":"m-1"},{"id":"m-2"}]})");

class ConnectivityCheckTest : public ::testing::Test {
 protected:
  // dir_ is declared before db_, so the temporary directory exists when this initializer opens the
  // database inside it.
  ConnectivityCheckTest() : db_(Database::open(dir_ / "db.sqlite3")) {}

  // A managed connection to the fake endpoint, its key in the keychain.
  void store(Provider provider, std::optional<std::string> model = "m-1", std::string key = "sk-test",
             std::optional<std::string> endpoint = std::nullopt, ConnectionKind kind = ConnectionKind::Zelk) {
    // Every stored connection uses id "conn", which is the id check() asks about. Tests that store
    // twice first delete the previous row.
    ConnectionRecord record;
    record.id = "conn";
    record.name = "Work";
    record.provider = provider;
    record.kind = kind;
    record.group_id = 1;
    record.group_name = "G";
    record.group_platform = "openai";
    // The trailing "/" is added on purpose. Expected targets such as "/v1/models" and the config
    // detail without the slash show that it is dropped, not doubled.
    record.api_endpoint = endpoint.value_or(endpoint_.base_url() + "/");
    record.model = std::move(model);
    record.created_at = "2026-01-01T00:00:00+00:00";
    record.remote_api_key_id = 11;
    record.remote_key_ownership = RemoteKeyOwnership::Server;
    insert_connection_row(*db_, record);
    // The key lives under "connection:" plus the record id. CommandFailures deletes this item to
    // reach the missing-key failure.
    keychain_.set_password("connection:conn", key);
  }

  // A new context is built per call over the same database and keychain. The 20 s default leaves
  // only AServerThatNeverAnswersTimesOut to depend on the timeout.
  ConnectionConnectivityResult check(std::chrono::milliseconds timeout = 20s) {
    ConnectivityContext ctx{*db_, keychain_};
    ctx.request_timeout = timeout;
    return check_connection_connectivity(ctx, "conn");
  }

  // Flattens each check to "id:status", so one comparison covers the order, the count and the
  // outcome of the checks.
  static std::vector<std::string> statuses(const ConnectionConnectivityResult& r) {
    std::vector<std::string> out;
    for (const auto& c : r.checks) out.push_back(c.id + ":" + c.status);
    return out;
  }

  testing::TempDir dir_;
  std::shared_ptr<Database> db_;
  testing::MemoryKeychain keychain_;
  testing::FakeRelay endpoint_;
};

TEST_F(ConnectivityCheckTest, EachToolAsksItsOwnProtocol) {
  struct Case {
    Provider provider;
    std::string models_target;
    std::string request_path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* label;
  };
  const std::vector<Case> cases = {
      {Provider::Codex, "/v1/models?client_version=0.1.0", "/v1/responses",
       R"({"input":"Reply with OK.","max_output_tokens":16,"model":"m-1","store":false,"stream":false})",
       {{"authorization", "Bearer sk-test"}}, "Responses"},
      {Provider::Claude, "/v1/models", "/v1/messages",
       R"({"max_tokens":16,"messages":[{"content":"Reply with OK.","role":"user"}],"model":"m-1","stream":false})",
       {{"authorization", "Bearer sk-test"}, {"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}},
       "Messages"},
      {Provider::Gemini, "/v1beta/models", "/v1beta/models/m-1:generateContent",
       R"({"contents":[{"parts":[{"text":"Reply with OK."}],"role":"user"}],"generationConfig":{"maxOutputTokens":16}})",
       {{"authorization", "Bearer sk-test"}, {"x-goog-api-key", "sk-test"}}, "GenerateContent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(provider_text(c.provider)));
    // Clears the previous iteration's row, so only this case's record with id "conn" exists.
    db_->lock_database().execute_batch("DELETE FROM connections");
    endpoint_.clear_requests();
    store(c.provider);
    // The route is registered by path alone, while the target check below compares the full
    // target, so for Codex the query string must be sent.
    endpoint_.on("GET", c.models_target.substr(0, c.models_target.find('?')), {FakeReply::json(200, kTwoModels)});
    endpoint_.on("POST", c.request_path, {FakeReply::json(200, {{"id", "r"}})});

    const auto result = check();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "深度体检通过");
    EXPECT_EQ(result.recommendation, "该连接可以正常使用。");
    EXPECT_EQ(result.model_count, 2u);
    EXPECT_EQ(result.model, "m-1");
    // ASSERT rather than EXPECT, because the lines below index checks[1] and checks[2].
    ASSERT_EQ(statuses(result), (std::vector<std::string>{"config:ok", "models:ok", "request:ok"}));
    EXPECT_EQ(result.checks[0].detail, endpoint_.base_url() + " · " + c.label);
    EXPECT_EQ(result.checks[1].detail, "认证成功，共返回 2 个模型");
    EXPECT_TRUE(result.checks[2].detail.starts_with("最小请求成功 · ")) << result.checks[2].detail;

    const auto requests = endpoint_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, c.models_target);
    EXPECT_EQ(requests[1].target, c.request_path);
    // The body is compared byte for byte, so key order and compact serialization are part of what
    // each tool must send.
    EXPECT_EQ(requests[1].body, c.body);
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    for (const auto& request : requests) {
      EXPECT_EQ(request.header("user-agent"), "Orvane/0.1.0");
      for (const auto& [name, value] : c.headers) {
        // The version header is only required on the POST. The model list GET is not checked for
        // it.
        if (name == "anthropic-version" && request.method == "GET") continue;
        EXPECT_EQ(request.header(name), value) << name;
      }
      // Codex authenticates with the bearer header alone, unlike Claude, which also sends the key
      // in x-api-key.
      if (c.provider == Provider::Codex) {
        EXPECT_EQ(request.header("x-api-key"), std::nullopt);
      }
    }
  }
}

TEST_F(ConnectivityCheckTest, ResultJsonKeepsItsKeyOrder) {
  store(Provider::Codex);
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels)});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
  const Json json = to_json(check());
  std::vector<std::string> keys;
  // Collected in iteration order, so this asserts that to_json keeps insertion order rather than
  // sorting keys.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "latencyMs", "modelCount", "model", "checkedAt", "message",
                                            "recommendation", "checks"}));
  // The timestamp carries an explicit "+00:00" offset rather than another form.
  EXPECT_TRUE(json["checkedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(json["checks"][0].dump(), R"({"id":"config","title":"配置完整性","status":"ok","detail":")" +
                                          endpoint_.base_url() + R"( · Responses"})");
}

// A 401 on the model list does not stop the real request. With the POST succeeding, the result is
// ok with model_count 0, and the stored "m-1" is used.
TEST_F(ConnectivityCheckTest, AFailedListStillTriesTheRealRequest) {
  store(Provider::Codex);
  endpoint_.on("GET", "/v1/models", {FakeReply::json(401, {{"error", {{"message", "bad key"}}}})});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
  const auto result = check();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "真实请求通过，模型目录暂不可用");
  EXPECT_EQ(result.recommendation, "连接可以使用；模型选择暂时沿用已保存值，稍后可重新检测。");
  EXPECT_EQ(result.model_count, 0u);
  EXPECT_EQ(result.checks[1].status, "failed");
  EXPECT_EQ(result.checks[1].detail, "模型目录返回 HTTP 401，API Key 未通过认证：bad key");
}

TEST_F(ConnectivityCheckTest, VerdictsOfTheRealRequest) {
  struct Case {
    FakeReply reply;
    bool ok;
    std::string detail;
    std::string recommendation;
  };
  // A 502 means the upstream is unavailable. A 302 is not followed and counts as a refusal. A 200
  // with only whitespace counts as empty, and a 200 that is not JSON counts as unrecognized. "{}"
  // passes, so no particular field is required.
  const std::vector<Case> cases = {
      {FakeReply::text(502, ""), false, "真实请求返回 HTTP 502，服务端或上游暂时不可用",
       "请稍后重试；若持续失败，请在使用异常中查看对应请求。"},
      {FakeReply::redirect(302, "http://127.0.0.1:1/elsewhere"), false, "真实请求返回 HTTP 302，服务端拒绝了请求",
       "请刷新连接状态；若持续失败，请查看使用异常详情。"},
      {FakeReply::text(200, " \n "), false, "真实请求返回成功状态，但响应内容为空",
       "请查看服务端上游日志，确认模型是否返回了内容。"},
      {FakeReply::text(200, "OK"), false, "真实请求返回了无法识别的数据", "请确认该 Group 使用兼容的模型协议。"},
      {FakeReply::text(200, "{}"), true, "", "该连接可以正常使用。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    db_->lock_database().execute_batch("DELETE FROM connections");
    store(Provider::Codex);
    endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels)});
    endpoint_.on("POST", "/v1/responses", {c.reply});
    const auto result = check();
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.recommendation, c.recommendation);
    EXPECT_EQ(result.model, "m-1");
    ASSERT_EQ(result.checks.size(), 3u);
    // Message and detail are only pinned for failures. The passing case is checked just for ok and
    // the recommendation.
    if (!c.ok) {
      EXPECT_EQ(result.message, "真实请求未通过");
      EXPECT_EQ(result.checks[2].status, "failed");
      EXPECT_EQ(result.checks[2].detail, c.detail);
    }
  }
  // The redirect was the answer: nothing asked the place it pointed to.
  EXPECT_EQ(endpoint_.count("GET", "/elsewhere") + endpoint_.count("POST", "/elsewhere"), 0u);
}

TEST_F(ConnectivityCheckTest, ARedirectedModelListIsNotFollowed) {
  store(Provider::Codex);
  // Points at a route the relay does answer, so a zero count for "/moved" shows the redirect
  // itself was the verdict.
  endpoint_.on("GET", "/v1/models", {FakeReply::redirect(301, endpoint_.url("/moved"))});
  endpoint_.on("GET", "/moved", {FakeReply::json(200, kTwoModels)});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
  const auto result = check();
  EXPECT_EQ(result.checks[1].detail, "模型目录返回 HTTP 301，服务端拒绝了请求");
  EXPECT_EQ(endpoint_.count("GET", "/moved"), 0u);
}

TEST_F(ConnectivityCheckTest, BodiesAreReadOnlyUpToTheLimit) {
  // A valid model list padded with spaces to an exact size.
  auto padded = [](size_t size) {
    // Pads a valid list with trailing spaces, which keep the JSON parseable, to exactly size
    // bytes. size must be at least the dump's length, or the subtraction wraps.
    std::string body = kTwoModels.dump();
    return body + std::string(size - body.size(), ' ');
  };
  struct Case {
    FakeReply reply;
    std::string models_status;
  };
  // Exactly kConnectivityBodyMaxBytes is accepted and one more byte is refused. Each size is tried
  // with and without a declared length, so the cap applies to the bytes read, not just to the
  // header.
  const std::vector<Case> cases = {
      {FakeReply::text(200, padded(kConnectivityBodyMaxBytes), "application/json"), "ok"},
      {FakeReply::text(200, padded(kConnectivityBodyMaxBytes + 1), "application/json"), "failed"},
      {FakeReply::text(200, padded(kConnectivityBodyMaxBytes), "application/json").without_length(), "ok"},
      {FakeReply::text(200, padded(kConnectivityBodyMaxBytes + 1), "application/json").without_length(), "failed"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    db_->lock_database().execute_batch("DELETE FROM connections");
    store(Provider::Codex);
    endpoint_.on("GET", "/v1/models", {cases[i].reply});
    endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
    const auto result = check();
    EXPECT_EQ(result.checks[1].status, cases[i].models_status);
    if (cases[i].models_status == "failed") {
      EXPECT_EQ(result.checks[1].detail, "服务端响应异常过大，已停止读取");
    } else {
      EXPECT_EQ(result.model_count, 2u);
    }
  }
}

TEST_F(ConnectivityCheckTest, AServerThatNeverAnswersTimesOut) {
  store(Provider::Codex);
  // Both replies are held back 3 s, well past the 500 ms timeout below.
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels).after(3s)});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object()).after(3s)});
  const auto started = std::chrono::steady_clock::now();
  const auto result = check(500ms);
  // Two timed-out requests at 500 ms each finish far below this bound. Waiting out even one 3 s
  // reply would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.checks[1].detail, "请求超时，未收到服务端响应");
  EXPECT_EQ(result.checks[2].detail, "请求超时，未收到服务端响应");
  EXPECT_EQ(result.recommendation, "请稍后重试；若持续超时，请检查网络或上游账号状态。");
}

TEST_F(ConnectivityCheckTest, AnEndpointNobodyListensOn) {
  std::string closed;
  {
    // The relay is destroyed at the end of this block, so its URL names an address nobody listens
    // on when the check runs.
    testing::FakeRelay gone;
    closed = gone.base_url();
  }
  store(Provider::Claude, "m-1", "sk-test", closed);
  const auto result = check();
  EXPECT_EQ(result.checks[1].detail, "无法连接到 API 服务");
  EXPECT_EQ(result.message, "真实请求未通过");
  EXPECT_EQ(result.recommendation, "请检查网络连接；客户端会在刷新后重新获取最新服务地址。");
}

TEST_F(ConnectivityCheckTest, AKeyWithControlCharactersNeverReachesAHeader) {
  // A key containing CR LF and a header-like suffix.
  store(Provider::Claude, "m-1", "sk-a\r\nX-Injected: 1");
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels)});
  const auto result = check();
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.checks[1].detail.starts_with("网络请求失败：")) << result.checks[1].detail;
  EXPECT_EQ(result.checks[1].detail.find("sk-a"), std::string::npos);
  // The check fails before anything is sent: no request arrives, and the detail above does not
  // echo the key.
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(ConnectivityCheckTest, ConfigurationFindings) {
  // An ftp endpoint stops the check at the config step. Only that check appears, and no model is
  // chosen.
  store(Provider::Codex, "m-1", "sk", "ftp://example.test");
  auto result = check();
  EXPECT_EQ(result.message, "连接配置需要修正");
  EXPECT_EQ(result.recommendation, "请刷新服务器配置；如果问题仍存在，请检查后台发布的 API 地址。");
  ASSERT_EQ(statuses(result), std::vector<std::string>{"config:failed"});
  EXPECT_EQ(result.checks[0].detail, "Connection Endpoint 只允许 HTTP(S)");
  EXPECT_EQ(result.model, std::nullopt);

  db_->lock_database().execute_batch("DELETE FROM connections");
  // A key of only spaces and tabs counts as empty. Since endpoint_ was never cleared, the empty
  // request log below shows that neither configuration case sent anything.
  store(Provider::Codex, "m-1", " \t ");
  result = check();
  EXPECT_EQ(result.message, "连接凭证不可用");
  EXPECT_EQ(result.recommendation, "请重新启用或重新创建该连接。");
  EXPECT_EQ(result.checks[0].detail, "本机钥匙串中的 API Key 为空");
  EXPECT_TRUE(endpoint_.requests().empty());
}

TEST_F(ConnectivityCheckTest, KeyWithSurroundingSpacesIsSentAsStored) {
  store(Provider::Codex, "m-1", " sk-spaced ");
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels)});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
  EXPECT_TRUE(check().ok);
  // The HTTP layer may drop the trailing space of a header line; the leading one is part of the value.
  EXPECT_TRUE(endpoint_.requests().at(0).header("authorization")->starts_with("Bearer  sk-spaced"));
}

TEST_F(ConnectivityCheckTest, TheTestModel) {
  // No default model: the first listed model is used.
  store(Provider::Codex, std::nullopt);
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, kTwoModels)});
  endpoint_.on("POST", "/v1/responses", {FakeReply::json(200, Json::object())});
  EXPECT_EQ(check().model, "m-1");

  // A default model missing from the list is a warning and is still the one asked.
  db_->lock_database().execute_batch("DELETE FROM connections");
  // The stored default has outer spaces. The warning quotes it as stored, but the request below
  // sends the trimmed name.
  store(Provider::Codex, " gone-model ");
  // Clears the earlier check's requests, so at(1) below is this check's POST.
  endpoint_.clear_requests();
  auto result = check();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.checks[1].status, "warning");
  EXPECT_EQ(result.checks[1].detail, "返回 2 个模型，但当前默认模型“ gone-model ”不在列表中");
  EXPECT_EQ(endpoint_.requests().at(1).json()["model"], "gone-model");

  // No default model and an empty list: nothing to ask.
  db_->lock_database().execute_batch("DELETE FROM connections");
  store(Provider::Codex, std::nullopt);
  // Replaces the model reply with an empty list. With no stored default there is nothing to test,
  // so the request check is a warning and no POST is sent.
  endpoint_.on("GET", "/v1/models", {FakeReply::json(200, {{"data", Json::array()}})});
  result = check();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "无法完成真实请求");
  EXPECT_EQ(result.recommendation, "请检查 Group 的模型白名单和可用账号。");
  EXPECT_EQ(statuses(result), (std::vector<std::string>{"config:ok", "models:failed", "request:warning"}));
  EXPECT_EQ(result.checks[1].detail, "模型目录请求成功，但没有返回可用模型");
  EXPECT_EQ(result.checks[2].detail, "没有可用于测试的模型，已跳过最小请求");
  EXPECT_EQ(result.model, std::nullopt);
}

TEST_F(ConnectivityCheckTest, GeminiModelNamesInThePath) {
  // The "models/" prefix is removed for the URL path. The Gemini body has no "model" field, unlike
  // the other tools' bodies.
  store(Provider::Gemini, "models/gemini-2.5-pro");
  endpoint_.on("GET", "/v1beta/models", {FakeReply::json(200, kTwoModels)});
  endpoint_.on("POST", "/v1beta/models/gemini-2.5-pro:generateContent", {FakeReply::json(200, Json::object())});
  EXPECT_TRUE(check().ok);
  EXPECT_EQ(endpoint_.requests().at(1).json().contains("model"), false);

  // Refused names include a slash, a space, "..", "#", "?", a backslash, a bare "models/" and two
  // names with raw escape bytes.
  for (const char* bad : {"a/b", "a b", "a..b", "a#b", "a?b", "a\\b", "models/", "a\xC2\x85" "b", "a\x7F"}) {
    EXPECT_EQ(testing::failure_of([&] { gemini_model_path_name(bad); }), "测试模型名称不能用于 Gemini 请求路径") << bad;
  }
  // Outer whitespace is trimmed and one "models/" prefix is removed. For "models/models/x",
  // removing one prefix still leaves a slash, so that name is refused.
  EXPECT_EQ(gemini_model_path_name(" models/gemini-x "), "gemini-x");
  EXPECT_EQ(testing::failure_of([] { gemini_model_path_name("models/models/x"); }), "测试模型名称不能用于 Gemini 请求路径");

  db_->lock_database().execute_batch("DELETE FROM connections");
  // An unusable stored name still lets the check run. The request step fails with the path error,
  // and result.model still reports the stored name.
  store(Provider::Gemini, "bad/model");
  const auto result = check();
  EXPECT_EQ(result.message, "真实请求无法创建");
  EXPECT_EQ(result.recommendation, "请重新选择模型后重试。");
  EXPECT_EQ(result.model, "bad/model");
  EXPECT_EQ(result.checks[2].detail, "测试模型名称不能用于 Gemini 请求路径");
}

TEST_F(ConnectivityCheckTest, CommandFailures) {
  // The failures are reached in this order: no row, a row of a kind other than Zelk, then a row
  // whose keychain item is gone.
  EXPECT_EQ(testing::failure_of([&] { check(); }), "连接不存在或已被删除");
  store(Provider::Codex, "m-1", "sk", std::nullopt, ConnectionKind::Official);
  EXPECT_EQ(testing::failure_of([&] { check(); }), "只支持检测托管连接");
  keychain_.delete_password("connection:conn");
  EXPECT_EQ(testing::failure_of([&] { check(); }), "无法读取连接密钥：钥匙串中没有这一项");
}

}  // namespace
}  // namespace orvane
