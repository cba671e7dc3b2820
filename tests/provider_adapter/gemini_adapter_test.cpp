/*
 * Tests GeminiAdapter against real files in a temporary home's .gemini directory, with FakeOutside
 * standing in for stored connection keys and for external programs. Each test writes .env,
 * settings.json or oauth_creds.json as needed, then asks the adapter to render managed or official
 * configs, inspect the live files, detect a keychain login, read live settings or validate a
 * prepared config. Rendered configs always list .env first and settings.json second. Error and
 * status texts are user-facing messages compared exactly, so changing a message means changing
 * these expectations.
 */
#include "provider_adapter/gemini_adapter.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "provider_adapter/adapter_test_support.h"

namespace orvane {
namespace {

using testing::FakeOutside;
using testing::TempDir;
using testing::write_file;

// Each test gets its own temporary home, so files written in one test never reach another.
class GeminiAdapterTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return home_.path() / ".gemini"; }
  std::filesystem::path env() const { return dir() / ".env"; }
  std::filesystem::path settings() const { return dir() / "settings.json"; }
  GeminiAdapter adapter() { return GeminiAdapter(dir(), home_.path(), outside_.services()); }
  // Clears the three files the adapter reads, so each inspection case below starts from an empty
  // directory; removing a file that is not there is not an error.
  void reset_files() {
    std::filesystem::remove(env());
    std::filesystem::remove(settings());
    std::filesystem::remove(dir() / "oauth_creds.json");
  }

  TempDir home_;
  FakeOutside outside_;
};

TEST_F(GeminiAdapterTest, ManagedAndOfficialRenders) {
  // The .env mixes CRLF breaks, an export prefix, spaces around "=", a trailing comment, a model
  // line and no final newline, to show which of these the managed render keeps.
  write_file(env(), "# mine\r\nexport GEMINI_API_KEY = old # note\r\nGEMINI_MODEL=old-model\r\nOTHER=1");
  write_file(settings(), R"({"privacy":{"usageStatisticsEnabled":false},"security":{"auth":{"selectedType":"oauth-personal"}},"a":1})");
  // The base URL ends in two slashes and the connection has no model, which drives the expected
  // .env below.
  const auto conn = testing::connection("g1", Provider::Gemini, "https://relay.example/gemini//", std::nullopt);

  const auto managed = adapter().render_managed_config(conn, "sk-g \"1\"");
  ASSERT_EQ(managed.files.size(), 2u);
  EXPECT_EQ(managed.files[0].path, env());
  EXPECT_EQ(managed.files[1].path, settings());
  // The key line keeps its export prefix, the space before "=" and its comment, while only the
  // value changes and is quoted with its inner quotes escaped. GEMINI_MODEL is dropped because the
  // connection has no model. The base URL is appended after a CRLF, matching the file's breaks,
  // with its trailing slashes trimmed and no final newline.
  EXPECT_EQ(managed.files[0].contents,
            "# mine\r\nexport GEMINI_API_KEY =\"sk-g \\\"1\\\"\" # note\r\nOTHER=1\r\n"
            "GOOGLE_GEMINI_BASE_URL=https://relay.example/gemini");
  // settings.json is rewritten with two-space indentation, keys reordered ("a" now first) and a
  // final newline. Unrelated keys survive, and only selectedType changes from oauth-personal to
  // gemini-api-key.
  EXPECT_EQ(managed.files[1].contents,
            "{\n  \"a\": 1,\n  \"privacy\": {\n    \"usageStatisticsEnabled\": false\n  },\n  \"security\": {\n"
            "    \"auth\": {\n      \"selectedType\": \"gemini-api-key\"\n    }\n  }\n}\n");
  // The fingerprint records that .env already existed before the render.
  EXPECT_TRUE(managed.files[0].fingerprint.exists);

  // Writing the rendered files back and giving the fake the same key for g1 makes the live files
  // match the connection, so inspection reports the managed mode.
  write_file(env(), managed.files[0].contents);
  write_file(settings(), managed.files[1].contents);
  outside_.keys["g1"] = "sk-g \"1\"";
  const auto status = adapter().inspect_live_config({conn}, std::nullopt);
  EXPECT_EQ(status.mode, ProviderRuntimeMode::Zelk);
  EXPECT_EQ(status.config_path, "~/.gemini/.env · ~/.gemini/settings.json");

  // Official with a baseline that had its own key and settings.
  const Baseline baseline = {{env(), "GEMINI_API_KEY=base-key\n", true},
                             {settings(), R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})", true}};
  const auto restored = adapter().render_official_config(baseline);
  // The baseline key goes into the current key line, keeping its prefix, spacing and comment, and
  // the base URL line goes together with the CRLF before it.
  EXPECT_EQ(restored.files[0].contents, "# mine\r\nexport GEMINI_API_KEY =base-key # note\r\nOTHER=1");
  EXPECT_NE(restored.files[1].contents.find("\"selectedType\": \"gemini-api-key\""), std::string::npos);

  // Official without a baseline removes all three and returns to the Google login.
  const auto official = adapter().render_official_config(std::nullopt);
  // With no baseline the key line is removed but its comment survives as a line of its own.
  EXPECT_EQ(official.files[0].contents, "# mine\r\n# note\r\nOTHER=1");
  EXPECT_NE(official.files[1].contents.find("\"selectedType\": \"oauth-personal\""), std::string::npos);
}

TEST_F(GeminiAdapterTest, RenderFromNothingAndShapeErrors) {
  const auto conn = testing::connection("g1", Provider::Gemini, "https://r.example", "gemini-2.5-pro");
  const auto prepared = adapter().render_managed_config(conn, "k");
  // Neither file exists yet, so both fingerprints say so and the settings are built from nothing.
  EXPECT_FALSE(prepared.files[0].fingerprint.exists);
  EXPECT_FALSE(prepared.files[1].fingerprint.exists);
  EXPECT_EQ(prepared.files[1].contents, "{\n  \"security\": {\n    \"auth\": {\n      \"selectedType\": \"gemini-api-key\"\n    }\n  }\n}\n");
  // Each case breaks the expected shape at one level (top, security, security.auth), and each
  // level has its own message.
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "Gemini settings.json 顶层必须是对象"},
      {R"({"security":3})", "Gemini settings.json 的 security 必须是对象"},
      {R"({"security":{"auth":[]}})", "Gemini settings.json 的 security.auth 必须是对象"},
  };
  for (const auto& [text, message] : cases) {
    write_file(settings(), text);
    try {
      adapter().render_managed_config(conn, "k");
      // Reached only when the render did not throw for a malformed settings.json.
      ADD_FAILURE() << text;
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), message);
    }
  }
  // settings.json is reset to a valid object here, so the failure below can only come from the
  // baseline's "[]", whose message names the official file.
  write_file(settings(), "{}");
  try {
    adapter().render_official_config(Baseline{{env(), "", false}, {settings(), "[]", true}});
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Gemini 官方 settings.json 顶层必须是对象");
  }
}

TEST_F(GeminiAdapterTest, InspectionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> settings;
    // Whether to write oauth_creds.json for the case.
    bool oauth;
    ProviderRuntimeMode mode;
    // Expected active_connection_id; only the managed case names a connection.
    std::optional<std::string> id;
    std::string detail;
  };
  const std::string api_key_type = R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})";
  using M = ProviderRuntimeMode;
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, false, M::Unconfigured, std::nullopt, "未检测到 Google OAuth 或官方 API Key"},
      {"oauth login", std::nullopt, std::nullopt, true, M::Official, "official:gemini", "已检测到 Google OAuth 登录"},
      {"bad env", "A-B=1\n", std::nullopt, false, M::Invalid, std::nullopt, "Gemini .env 格式无效：Gemini .env 第 1 行变量名无效"},
      {"bad settings", std::nullopt, "[", false, M::Invalid, std::nullopt,
       "Gemini settings.json 格式无效：配置格式错误：EOF while parsing a value at line 1 column 2"},
      {"endpoint without key, even with oauth", "GOOGLE_GEMINI_BASE_URL=https://r.example\n", std::nullopt, true,
       M::Invalid, std::nullopt, "Gemini API 配置必须同时包含 Endpoint 和 GEMINI_API_KEY"},
      {"own key", "GEMINI_API_KEY=AIza\n", api_key_type, false, M::Official, "official:gemini",
       "当前使用 Google 官方 Gemini API Key"},
      {"official endpoint in capitals", "GOOGLE_GEMINI_BASE_URL=HTTPS://GenerativeLanguage.googleapis.com/\nGEMINI_API_KEY=AIza\n",
       api_key_type, false, M::Official, "official:gemini", "当前使用 Google 官方 Gemini API Key"},
      {"managed", "GOOGLE_GEMINI_BASE_URL=https://r.example/\nGEMINI_API_KEY=sk-g\n", api_key_type, false, M::Zelk,
       "g1", "当前由 Orvane 管理：Conn g1"},
      {"unknown relay", "GOOGLE_GEMINI_BASE_URL=https://other.example\nGEMINI_API_KEY=sk-g\n", api_key_type, false,
       M::External, std::nullopt, "Gemini CLI 检测到非官方 API 配置，当前不由 Orvane 管理"},
      {"key with oauth type", "GEMINI_API_KEY=AIza\n", std::nullopt, false, M::External, std::nullopt,
       "Gemini CLI 检测到非官方 API 配置，当前不由 Orvane 管理"},
  };
  // The fake holds sk-g for g1, so only a live key of sk-g with g1's endpoint counts as managed.
  outside_.keys["g1"] = "sk-g";
  const std::vector<AdapterConnection> connections = {testing::connection("g1", Provider::Gemini, "https://r.example")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_files();
    if (c.env) write_file(env(), *c.env);
    if (c.settings) write_file(settings(), *c.settings);
    // The access token is blank but the refresh token is not; the "oauth login" case still reports
    // Official, so this file counts as a login. In the endpoint-without-key case it does not save
    // an endpoint lacking a key from Invalid.
    if (c.oauth) write_file(dir() / "oauth_creds.json", R"({"access_token":"  ","refresh_token":"r"})");
    const auto status = adapter().inspect_live_config(connections, std::nullopt);
    EXPECT_EQ(status.mode, c.mode);
    EXPECT_EQ(status.active_connection_id, c.id);
    EXPECT_EQ(status.detail, c.detail);
  }
}

TEST_F(GeminiAdapterTest, LoginDetectionAsksTheKeychainToolWithoutTheSecret) {
  // Exit status 0 from the keychain tool counts as a login.
  outside_.programs["/usr/bin/security"] = testing::exited_with(0);
  EXPECT_TRUE(adapter().detect_official_login());
  ASSERT_EQ(outside_.runs.size(), 1u);
  // The call names only the service and account, with no flag asking for the password, so the
  // secret is never printed to the tool's output.
  EXPECT_EQ(outside_.runs[0], (std::vector<std::string>{"/usr/bin/security", "find-generic-password", "-s",
                                                         "gemini-cli-oauth", "-a", "main-account"}));
  outside_.programs.clear();
  // With no programs registered, the check answers false rather than throwing.
  EXPECT_FALSE(adapter().detect_official_login());
}

TEST_F(GeminiAdapterTest, ReadLiveSettingsAndValidation) {
  // A blank base URL with a key present still reads, and the model value is trimmed from "  m1 "
  // to "m1".
  write_file(env(), "GOOGLE_GEMINI_BASE_URL=\nGEMINI_API_KEY=k\nGEMINI_MODEL=  m1 \n");
  EXPECT_EQ(adapter().read_live_settings().model, "m1");
  // A base URL whose key is blank no longer matches what the managed render writes, so reading
  // fails.
  write_file(env(), "GOOGLE_GEMINI_BASE_URL=https://r.example\nGEMINI_API_KEY=  \n");
  try {
    adapter().read_live_settings();
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Gemini Live 配置已不再包含托管环境字段");
  }
  const auto a = adapter();
  // Turns validation into a string, "ok" or the error's display text, so each case below is one
  // comparison.
  auto message = [&](PreparedConfig prepared) -> std::string {
    try {
      a.validate_prepared_config(prepared);
      return "ok";
    } catch (const AppError& e) {
      return e.display();
    }
  };
  // Fields are path, contents, an empty fingerprint and file mode 0600.
  const PreparedFile good_env{env(), "A=1\n", {}, 0600u};
  const PreparedFile good_settings{settings(), R"({"security":{"auth":{"selectedType":"x"}}})", {}, 0600u};
  EXPECT_EQ(message({{good_env, good_settings}, Provider::Gemini}), "ok");
  // Exactly two files are needed, and each is recognised by its path, so two copies of one path
  // leave the other missing.
  EXPECT_EQ(message({{good_env}, Provider::Gemini}), "Gemini 预生成配置必须同时包含 .env 与 settings.json");
  EXPECT_EQ(message({{good_env, good_env}, Provider::Gemini}), "Gemini 预生成配置缺少 settings.json");
  EXPECT_EQ(message({{good_settings, good_settings}, Provider::Gemini}), "Gemini 预生成配置缺少 .env");
  // A lone 0xFE byte is never valid UTF-8.
  EXPECT_EQ(message({{{env(), "\xfe", {}, 0600u}, good_settings}, Provider::Gemini}), "Gemini .env 不是有效 UTF-8");
  // Empty settings text is reported as lacking selectedType, not as a parse error.
  EXPECT_EQ(message({{good_env, {settings(), "", {}, 0600u}}, Provider::Gemini}),
            "Gemini settings.json 缺少 security.auth.selectedType");
  // Good files are still rejected when the prepared config is tagged for another provider.
  EXPECT_EQ(message({{good_env, good_settings}, Provider::Codex}), "预生成配置的 Provider 不匹配");
}

}  // namespace
}  // namespace orvane
