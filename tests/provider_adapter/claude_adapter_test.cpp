/*
 * Tests ClaudeAdapter against a temporary home holding .claude/settings.json, with FakeOutside
 * standing in for keys, environment and programs. The tests cover the managed and official renders
 * and inspection for each shape of settings. They also cover the order and gating of the login
 * probes, one deadline shared by every program probe, and how status JSON is judged as a login.
 */
#include "provider_adapter/claude_adapter.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "provider_adapter/adapter_test_support.h"
#include "provider_adapter/login_probes.h"
#include "support/time_scale.h"

namespace orvane {
namespace {

using testing::FakeOutside;
using testing::TempDir;
using testing::write_file;

// Each call to adapter() builds a fresh adapter over the same home and fake, so nothing carries
// over between checks except files and the fake's state.
class ClaudeAdapterTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return home_.path() / ".claude"; }
  std::filesystem::path settings() const { return dir() / "settings.json"; }
  ClaudeAdapter adapter() { return ClaudeAdapter(dir(), home_.path(), outside_.services()); }

  TempDir home_;
  FakeOutside outside_;
};

TEST_F(ClaudeAdapterTest, ManagedAndOfficialRenders) {
  // Unrelated keys and an existing ANTHROPIC_MODEL survive a managed render, while the old
  // ANTHROPIC_API_KEY does not.
  write_file(settings(), R"({"permissions":{"allow":["Bash"]},"env":{"ZED":"z","ANTHROPIC_API_KEY":"old","ANTHROPIC_MODEL":"keep"},"alpha":true})");
  const auto conn = testing::connection("a1", Provider::Claude, "https://relay.example/claude/", std::nullopt);
  // The token holds a quote, a newline and a brace, so the output shows it is JSON-escaped rather
  // than pasted in.
  const auto managed = adapter().render_managed_config(conn, "sk-\"x\"\n}");
  ASSERT_EQ(managed.files.size(), 1u);
  // Output is indented by two spaces with keys sorted. The endpoint loses its trailing slash, and
  // two fixed CLAUDE_CODE_ flags are added.
  EXPECT_EQ(managed.files[0].contents,
            "{\n"
            "  \"alpha\": true,\n"
            "  \"env\": {\n"
            "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-\\\"x\\\"\\n}\",\n"
            "    \"ANTHROPIC_BASE_URL\": \"https://relay.example/claude\",\n"
            "    \"ANTHROPIC_MODEL\": \"keep\",\n"
            "    \"CLAUDE_CODE_ATTRIBUTION_HEADER\": \"0\",\n"
            "    \"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC\": \"1\",\n"
            "    \"ZED\": \"z\"\n"
            "  },\n"
            "  \"permissions\": {\n"
            "    \"allow\": [\n"
            "      \"Bash\"\n"
            "    ]\n"
            "  }\n"
            "}\n");
  // The file holds the token, and the render asks for owner-only permissions.
  EXPECT_EQ(managed.files[0].unix_mode, 0600u);

  write_file(settings(), managed.files[0].contents);
  EXPECT_EQ(adapter().read_live_settings().model, "keep");
  // With no baseline, the official render strips every managed key, ANTHROPIC_MODEL included, and
  // keeps everything else.
  const auto official = adapter().render_official_config(std::nullopt);
  EXPECT_EQ(official.files[0].contents,
            "{\n  \"alpha\": true,\n  \"env\": {\n    \"ZED\": \"z\"\n  },\n  \"permissions\": {\n    \"allow\": [\n"
            "      \"Bash\"\n    ]\n  }\n}\n");

  // A baseline is used as given, so its model and even a non-string key value come back, and no
  // token is added.
  const Baseline baseline = {{settings(), R"({"env":{"ANTHROPIC_MODEL":"opus","ANTHROPIC_API_KEY":7}})", true}};
  const auto restored = adapter().render_official_config(baseline);
  EXPECT_NE(restored.files[0].contents.find("\"ANTHROPIC_MODEL\": \"opus\""), std::string::npos);
  EXPECT_NE(restored.files[0].contents.find("\"ANTHROPIC_API_KEY\": 7"), std::string::npos);
  EXPECT_EQ(restored.files[0].contents.find("ANTHROPIC_AUTH_TOKEN"), std::string::npos);
}

TEST_F(ClaudeAdapterTest, OfficialRenderEdges) {
  // No file and no baseline: nothing to write.
  EXPECT_TRUE(adapter().render_official_config(std::nullopt).files.empty());
  // Only managed keys: env goes too.
  write_file(settings(), R"({"env":{"ANTHROPIC_BASE_URL":"u","ANTHROPIC_AUTH_TOKEN":"t","CLAUDE_CODE_ATTRIBUTION_HEADER":"0"}})");
  // An env left empty is dropped, leaving an empty object.
  EXPECT_EQ(adapter().render_official_config(std::nullopt).files[0].contents, "{}\n");
  // A baseline with an empty env object keeps an empty env.
  EXPECT_EQ(adapter().render_official_config(Baseline{{settings(), R"({"env":{}})", true}}).files[0].contents,
            "{\n  \"env\": {}\n}\n");
  try {
    // A baseline whose env is not an object is refused with a message rather than overwritten.
    adapter().render_official_config(Baseline{{settings(), R"({"env":[]})", true}});
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Claude settings.json 的 env 必须是对象");
  }
}

TEST_F(ClaudeAdapterTest, InspectionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    std::optional<std::string> active;
    ProviderRuntimeMode mode;
    std::optional<std::string> id;
    std::string detail;
  };
  using M = ProviderRuntimeMode;
  // Parse failures and shape failures give distinct details. A token with spaces still matches the
  // stored key after trimming. An API key with no endpoint matches only as the active id, and an
  // endpoint with no token is External.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, M::Unconfigured, std::nullopt, "未检测到官方登录或可用的 API 配置"},
      {"unrelated env only", R"({"env":{"FOO":"1"}})", std::nullopt, M::Unconfigured, std::nullopt,
       "未检测到官方登录或可用的 API 配置"},
      {"not json", "{", std::nullopt, M::Invalid, std::nullopt, "Claude settings.json 格式无效，未自动修改"},
      {"not an object", "[]", std::nullopt, M::Invalid, std::nullopt, "Claude settings.json 顶层必须是对象"},
      {"env not an object", R"({"env":"x"})", std::nullopt, M::Invalid, std::nullopt, "Claude settings.json 的 env 必须是对象"},
      {"managed", R"({"env":{"ANTHROPIC_BASE_URL":"https://r.example/","ANTHROPIC_AUTH_TOKEN":" sk-a "}})", std::nullopt,
       M::Zelk, "a1", "当前由 Orvane 管理：Conn a1"},
      {"api key alone matches the active connection", R"({"env":{"ANTHROPIC_API_KEY":"sk-a"}})", "a1", M::Zelk, "a1",
       "当前由 Orvane 管理：Conn a1"},
      {"api key alone without active", R"({"env":{"ANTHROPIC_API_KEY":"sk-a"}})", std::nullopt, M::External,
       std::nullopt, "Claude Code 检测到非官方 API 配置，当前不由 Orvane 管理"},
      {"endpoint without token", R"({"env":{"ANTHROPIC_BASE_URL":"https://r.example"}})", std::nullopt, M::External,
       std::nullopt, "Claude Code 检测到非官方 API 配置，当前不由 Orvane 管理"},
  };
  outside_.keys["a1"] = "sk-a";
  const std::vector<AdapterConnection> connections = {testing::connection("a1", Provider::Claude, "https://r.example")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps settings from an earlier case away from a case that has none.
    std::filesystem::remove(settings());
    if (c.settings) write_file(settings(), *c.settings);
    const auto status = adapter().inspect_live_config(connections, c.active);
    EXPECT_EQ(status.mode, c.mode);
    EXPECT_EQ(status.active_connection_id, c.id);
    EXPECT_EQ(status.detail, c.detail);
    // The tilde form is reported in every case, including when no file exists.
    EXPECT_EQ(status.config_path, "~/.claude/settings.json");
  }
}

TEST_F(ClaudeAdapterTest, LoginDetectionOrder) {
  // Nothing anywhere: every probe is asked once, in order, and none reports a login.
  EXPECT_FALSE(adapter().detect_official_login());
  std::vector<std::string> started;
  for (const auto& run : outside_.runs) started.push_back(run.front());
  // The keychain lookup runs first, then claude on PATH, then fixed locations: under home, under
  // the .claude directory, and two system bin directories.
  EXPECT_EQ(started, (std::vector<std::string>{"/usr/bin/security", "claude", (home_.path() / ".local/bin/claude").string(),
                                               (dir() / "local/claude").string(), "/opt/homebrew/bin/claude",
                                               "/usr/local/bin/claude"}));
  EXPECT_EQ(outside_.runs[0], keychain_item_lookup_argv("Claude Code-credentials", std::nullopt));
  EXPECT_EQ(outside_.runs[1], (std::vector<std::string>{"claude", "auth", "status", "--json"}));

  // A later candidate that answers with a first-party login counts.
  outside_.programs["claude"] = testing::exited_with(1, R"({"loggedIn":false})");
  outside_.programs["/usr/local/bin/claude"] = testing::exited_with(0, R"({"loggedIn":true,"apiProvider":"FirstParty"})");
  EXPECT_TRUE(adapter().detect_official_login());

  // With an API token in settings.json the program would report that token as a login: it is not asked.
  write_file(settings(), R"({"env":{"ANTHROPIC_AUTH_TOKEN":"sk-managed"}})");
  outside_.runs.clear();
  EXPECT_FALSE(adapter().detect_official_login());
  EXPECT_EQ(outside_.runs.size(), 1u);  // the keychain lookup only

  outside_.programs.clear();
  // An OAuth access token in the credentials file counts as a login without any program answering,
  // even though settings still holds a token.
  write_file(dir() / ".credentials.json", R"({"claude.ai_oauth":{"accessToken":"tok"}})");
  EXPECT_TRUE(adapter().detect_official_login());
}

// Stand-ins for `claude` that never answer sit in two of the places: the first one uses up the whole
// time, and the place after it is not asked at all.
TEST_F(ClaudeAdapterTest, OneDeadlineBoundsEveryPlaceTheProgramIsAskedIn) {
  const std::filesystem::path hanging[] = {home_.path() / ".local/bin/claude", dir() / "local/claude"};
  for (const auto& path : hanging) {
    // Each script sleeps far past the limit, and owner_all makes it runnable.
    write_file(path, "#!/bin/sh\nexec sleep 1000\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Real program runs are used, with shared_probe cleared and a short scaled limit.
  AdapterServices services = default_adapter_services();
  services.shared_probe = nullptr;
  services.login_probe_limit = testing::scaled(std::chrono::milliseconds(300));
  std::vector<std::string> started;
  // The wrapper records each argv[0] before calling the real run_program, so the test can see
  // which places were asked.
  services.run_program = [&](const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    started.push_back(argv.front());
    return run_program(argv, limit);
  };
  const auto begun = std::chrono::steady_clock::now();
  claude_program_reports_login(services, home_.path(), dir());
  // Five scaled seconds is far below even one full sleep, yet well above the single 300 ms budget.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, testing::scaled(std::chrono::seconds(5)));
  EXPECT_NE(std::find(started.begin(), started.end(), hanging[0].string()), started.end());
  EXPECT_EQ(std::find(started.begin(), started.end(), hanging[1].string()), started.end());
}

TEST(ClaudeLoginProbeTest, StatusAnswers) {
  // A login needs loggedIn true, or logged_in when loggedIn is absent. A string apiProvider must
  // be firstParty in any letter case, while a non-string one is ignored. A present authMethod must
  // be claude.ai, or api_key whose source is the /login managed key.
  const std::pair<const char*, bool> cases[] = {
      {R"({"loggedIn":true,"apiProvider":"firstParty"})", true},
      {R"({"loggedIn":true,"apiProvider":"FIRSTPARTY"})", true},
      {R"({"logged_in":true})", true},
      {R"({"loggedIn":true,"apiProvider":"bedrock"})", false},
      {R"({"loggedIn":true,"apiProvider":5})", true},
      {R"({"loggedIn":"true"})", false},
      {R"({"loggedIn":false,"logged_in":true})", false},
      {"logged in", false},
      // What Claude Code 2.1 answers: only its own account logins count, not a key it merely uses.
      {R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty","subscriptionType":"pro"})", true},
      {R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty","apiKeySource":"/login managed key"})",
       true},
      {R"({"loggedIn":true,"authMethod":"api_key_helper","apiProvider":"firstParty","apiKeySource":"apiKeyHelper"})",
       false},
      {R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty","apiKeySource":"ANTHROPIC_API_KEY"})",
       false},
      {R"({"loggedIn":true,"authMethod":"oauth_token","apiProvider":"firstParty"})", false},
      {R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"bedrock"})", false},
      {R"({"loggedIn":false,"authMethod":"none","apiProvider":"firstParty"})", false},
      {R"({"loggedIn":true,"authMethod":5})", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(claude_status_reports_login(text), expected) << text;
  // Given an account, the argv ends in -a and that account.
  EXPECT_EQ(keychain_item_lookup_argv("gemini-cli-oauth", "main-account"),
            (std::vector<std::string>{"/usr/bin/security", "find-generic-password", "-s", "gemini-cli-oauth", "-a",
                                      "main-account"}));
}

}  // namespace
}  // namespace orvane
