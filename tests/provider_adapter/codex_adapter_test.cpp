/*
 * Tests CodexAdapter against config.toml and auth.json files written into a temporary home, with
 * FakeOutside supplying stored keys and environment variables. Each test writes files, builds an
 * adapter through the fixture and checks what render_managed_config, render_official_config,
 * inspect_live_config, read_live_settings, detect_official_login and validate_prepared_config
 * return or throw. Several tests chain these calls: a rendered file is written back to disk and
 * then inspected, so render output must satisfy the inspection rules. Table-driven tests remove
 * the files before each case so nothing carries over between cases.
 */
#include "provider_adapter/codex_adapter.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/toml_document.h"
#include "provider_adapter/adapter_test_support.h"

namespace orvane {
namespace {

using testing::FakeOutside;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

// auth.json contents that detect_official_login counts as a login; tests write it whenever a case
// needs the official account to be present.
constexpr const char* kChatgptAuth = R"({"auth_mode":"chatgpt","tokens":{"id_token":"x"}})";

// Each test gets its own TempDir as home and a FakeOutside whose keys and environment it fills
// before calling the adapter.
class CodexAdapterTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return home_.path() / ".codex"; }
  std::filesystem::path config() const { return dir() / "config.toml"; }
  // A new adapter is built on every call, so a check never reuses an adapter object made before
  // the files were rewritten.
  CodexAdapter adapter() { return CodexAdapter(dir(), home_.path(), outside_.services()); }
  void write_config(const std::string& text) { write_file(config(), text); }

  TempDir home_;
  FakeOutside outside_;
};

TEST_F(CodexAdapterTest, RealisticConfigRendersManagedAndOfficialGoldens) {
  write_config(read_file(testing::golden_path("codex_realistic.toml")));
  // The stored key must equal the token the render writes, or the later inspection could not match
  // the file to c1.
  outside_.keys["c1"] = "sk-live";
  // The endpoint ends in two slashes and the model has surrounding spaces; read_live_settings
  // below returns the model trimmed to "gpt-5".
  const auto conn = testing::connection("c1", Provider::Codex, "https://relay.example/v1//", " gpt-5 ", "medium");

  const auto managed = adapter().render_managed_config(conn, "sk-live");
  ASSERT_EQ(managed.files.size(), 1u);
  EXPECT_EQ(managed.files[0].path, config());
  // The managed file carries the bearer token and is expected with mode 0600, read and write for
  // the owner only.
  EXPECT_EQ(managed.files[0].unix_mode, 0600u);
  // The fingerprint must equal the one taken from the file on disk before anything is written,
  // here the realistic golden input.
  EXPECT_EQ(managed.files[0].fingerprint, file_fingerprint(config()));
  EXPECT_EQ(managed.files[0].contents, testing::golden("codex_realistic.managed.toml", managed.files[0].contents));

  // The managed file inspects as this connection; switching to the official account from there
  // drops the managed model and keeps everything else.
  write_config(managed.files[0].contents);
  // No active id is given, so inspection must find c1 by matching endpoint and stored key alone.
  const auto status = adapter().inspect_live_config({conn}, std::nullopt);
  EXPECT_EQ(status.mode, ProviderRuntimeMode::Zelk);
  EXPECT_EQ(status.active_connection_id, "c1");
  EXPECT_EQ(status.detail, "当前由 Orvane 管理：Conn c1");
  const auto settings = adapter().read_live_settings();
  EXPECT_EQ(settings.model, "gpt-5");
  EXPECT_EQ(settings.reasoning_effort, "medium");

  const auto official = adapter().render_official_config(std::nullopt);
  EXPECT_EQ(official.files[0].contents, testing::golden("codex_realistic.official.toml", official.files[0].contents));
  write_config(official.files[0].contents);
  // The official render alone does not give Official mode; the auth.json login must exist too, as
  // the projection-without-login inspection case shows.
  write_file(dir() / "auth.json", kChatgptAuth);
  const auto after = adapter().inspect_live_config({conn}, std::nullopt);
  EXPECT_EQ(after.mode, ProviderRuntimeMode::Official);
  // The file is already in the unified custom shape, so no one-time normalization is reported.
  EXPECT_FALSE(after.normalization_required);
  EXPECT_EQ(after.detail, "当前使用统一 custom Provider 的 Codex 官方账号");
}

// Each case starts from a different raw file and expects the render to change only model_provider,
// model, disable_response_storage and the custom provider entry, leaving every other byte where it
// was.
TEST_F(CodexAdapterTest, AwkwardFormsRenderOnlyTheManagedKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> input;  // none: no file
    std::string expected;
  };
  // The custom provider block that renders append after the rest of the file, in this fixed key
  // order.
  const std::string custom =
      "[model_providers.custom]\nname = \"OpenAI\"\nbase_url = \"https://r.example\"\nwire_api = \"responses\"\n"
      "requires_openai_auth = true\nsupports_websockets = true\nexperimental_bearer_token = \"sk-1\"\n";
  // Root keys a render places before the first table header or at the end of root content.
  const std::string root = "model_provider = \"custom\"\nmodel = \"m\"\ndisable_response_storage = true\n";
  // For example "no final newline" gets a newline after "a = 1" before the root keys; "crlf"
  // writes every new line with CRLF and inserts root keys before [t]; the inline case rewrites
  // custom inside the inline table and drops its old name; the quoted "model" keeps its quotes and
  // comment; model_reasoning_effort is dropped for this connection; an entry with an unknown key
  // is left alone.
  const Case cases[] = {
      {"missing file", std::nullopt, root + "\n" + custom},
      {"empty file", "", root + "\n" + custom},
      {"blank file", "\n\n", root + "\n\n\n" + custom},
      {"no final newline", "a = 1", "a = 1\n" + root + "\n" + custom},
      {"crlf", "a = 1\r\n[t]\r\nx = 1\r\n",
       "a = 1\r\nmodel_provider = \"custom\"\r\nmodel = \"m\"\r\ndisable_response_storage = true\r\n[t]\r\nx = 1\r\n\r\n"
       "[model_providers.custom]\r\nname = \"OpenAI\"\r\nbase_url = \"https://r.example\"\r\nwire_api = \"responses\"\r\n"
       "requires_openai_auth = true\r\nsupports_websockets = true\r\nexperimental_bearer_token = \"sk-1\"\r\n"},
      {"inline providers table",
       "model_providers = { other = { name = \"o\" }, custom = { name = \"x\" } }\n",
       "model_providers = { other = { name = \"o\" }, custom = { name = \"OpenAI\", base_url = \"https://r.example\", "
       "wire_api = \"responses\", requires_openai_auth = true, supports_websockets = true, "
       "experimental_bearer_token = \"sk-1\" } }\n" + root},
      {"dotted keys and quoted keys",
       "\"model\" = 'old' # keep me\nmodel_providers.custom.name = \"x\"\nmodel_providers.\"other\".name = \"o\"\n",
       "\"model\" = \"m\" # keep me\nmodel_providers.\"other\".name = \"o\"\nmodel_provider = \"custom\"\n"
       "disable_response_storage = true\n\n" + custom},
      {"multi-line values stay",
       "instructions = \"\"\"\nmodel = \"not a key\"\n[not.a.table]\n\"\"\"\nmodel_reasoning_effort = \"high\"\n",
       "instructions = \"\"\"\nmodel = \"not a key\"\n[not.a.table]\n\"\"\"\n" + root + "\n" + custom},
      {"legacy entry with an unknown key stays",
       "[model_providers.zelk_desktop]\nbase_url = \"u\"\nenv_key = \"K\"\n",
       root + "[model_providers.zelk_desktop]\nbase_url = \"u\"\nenv_key = \"K\"\n\n" + custom},
  };
  const auto conn = testing::connection("c1", Provider::Codex, "https://r.example/", "m");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing first lets the "missing file" case see no file at all, whatever the previous case
    // wrote.
    std::filesystem::remove(config());
    if (c.input) write_config(*c.input);
    const auto prepared = adapter().render_managed_config(conn, "sk-1");
    EXPECT_EQ(prepared.files[0].contents, c.expected);
    // The fingerprint records whether the file existed before the render, which is false only for
    // the missing-file case.
    EXPECT_EQ(prepared.files[0].fingerprint.exists, c.input.has_value());
  }
}

TEST_F(CodexAdapterTest, HostileValuesNeverCreateKeysOrTables) {
  write_config("a = 1\n");
  // One string with a quote, newline, closing bracket, table header and trailing backslash, used
  // as endpoint, model and key at once.
  const std::string hostile = "x\"\nmodel_provider = \"evil\"\n]\n[evil]\nk = '\\";
  const auto conn = testing::connection("c1", Provider::Codex, hostile, hostile, std::nullopt);
  const auto prepared = adapter().render_managed_config(conn, hostile);
  // Parsing the render proves each hostile value landed as a single string value and never as
  // extra keys or tables.
  const auto document = parse_toml_document(prepared.files[0].contents);
  EXPECT_EQ(document["model_provider"].value<std::string>(), "custom");
  EXPECT_EQ(document["model"].value<std::string>(), hostile);
  EXPECT_EQ(document["model_providers"]["custom"]["experimental_bearer_token"].value<std::string>(), hostile);
  EXPECT_EQ(document["model_providers"]["custom"]["base_url"].value<std::string>(), hostile);
  EXPECT_FALSE(document.contains("evil"));
  // Five root entries: the original a, plus model_provider, model, disable_response_storage and
  // model_providers; a sixth would mean a value escaped its quotes.
  EXPECT_EQ(document.size(), 5u);
}

// Codex reads its file as TOML 1.1: an inline table may span lines and end in a comma, and "\e" and
// "\xHH" are escapes. Such a file inspects, renders and switches like any other, and the lines the
// render does not own stay exactly as written.
TEST_F(CodexAdapterTest, Toml11FormsTheRealCodexAcceptsSwitch) {
  // An inline table spanning lines with a trailing comma, and a string using the "\e" and "\x41"
  // escapes.
  const std::string root =
      "tui = { theme = \"dark\",\n"
      "  notifications = true, }\n"
      "prompt_prefix = \"\\e[1m\\x41\"\n";
  const std::string profile =
      "[profiles.x]\n"
      "starts = 07:32\n"
      "env = {\n"
      "  A = \"1\",\n"
      "}\n";
  write_config("model_provider = \"openai\"\n" + root + "\n" + profile);
  // With no connections, a file naming another provider inspects as External and names that
  // provider in the detail.
  const auto status = adapter().inspect_live_config({}, std::nullopt);
  EXPECT_EQ(status.mode, ProviderRuntimeMode::External) << status.detail;
  EXPECT_EQ(status.detail, "Codex 当前由外部 Provider“openai”接管");

  outside_.keys["c1"] = "sk-1";
  const auto conn = testing::connection("c1", Provider::Codex, "https://r.example", "gpt-5");
  const auto managed = adapter().render_managed_config(conn, "sk-1");
  const std::string& text = managed.files[0].contents;
  // Finding both blocks verbatim proves the render left the lines it does not own exactly as
  // written.
  EXPECT_NE(text.find(root), std::string::npos) << text;
  EXPECT_NE(text.find(profile), std::string::npos) << text;
  const toml::table document = parse_toml_document(text);
  // "\e" decodes to ESC (0x1b) and "\x41" to 'A', so the parsed value is ESC, "[1m", then A.
  EXPECT_EQ(document["prompt_prefix"].value<std::string>(), "\x1b[1mA");
  EXPECT_EQ(document["tui"]["notifications"].value<bool>(), true);

  write_config(text);
  // The rendered file round-trips: inspection recognizes c1 and read_live_settings returns the
  // rendered model.
  EXPECT_EQ(adapter().inspect_live_config({conn}, std::nullopt).mode, ProviderRuntimeMode::Zelk);
  EXPECT_EQ(adapter().read_live_settings().model, "gpt-5");
}

TEST_F(CodexAdapterTest, RenderFailures) {
  const auto conn = testing::connection("c1", Provider::Codex, "https://r.example", "m");
  // model_providers is an integer, so the render refuses to add a custom entry under it.
  write_config("model_providers = 3\n");
  // The inner try checks the message and rethrows so EXPECT_THROW still sees an AppError.
  EXPECT_THROW(
      {
        try {
          adapter().render_managed_config(conn, "k");
        } catch (const AppError& e) {
          EXPECT_EQ(e.display(), "config.toml 中 model_providers 不是有效表格");
          throw;
        }
      },
      AppError);
  // Trailing junk after a string makes the TOML invalid; the error must be of kind Toml and must
  // not echo the secret-looking value.
  write_config("a = \"sk-secret\" junk\n");
  try {
    adapter().render_official_config(std::nullopt);
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Toml);
    EXPECT_EQ(e.display().find("sk-secret"), std::string::npos);
  }
  // read_live_settings throws when the live file names a provider other than the managed custom
  // one.
  write_config("model_provider = \"openai\"\n");
  try {
    adapter().read_live_settings();
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "Codex Live 配置已不再由当前托管连接管理");
  }
}

TEST_F(CodexAdapterTest, OfficialRenderTakesModelsFromTheBaseline) {
  // A managed file: the official render drops the managed model, effort and
  // disable_response_storage.
  write_config("model_provider = \"custom\"\nmodel = \"managed\"\nmodel_reasoning_effort = \"low\"\n"
               "disable_response_storage = true\n");
  // The baseline holds the config path and its earlier contents, from which the official render
  // takes model "o3".
  const Baseline baseline = {{config(), "model = \"o3\"\n", true}};
  const auto prepared = adapter().render_official_config(baseline);
  EXPECT_EQ(prepared.files[0].contents,
            "model_provider = \"custom\"\nmodel = \"o3\"\n\n[model_providers.custom]\nname = \"OpenAI\"\n"
            "requires_openai_auth = true\nsupports_websockets = true\nwire_api = \"responses\"\n");
  // A file that was not managed keeps its models when there is no baseline.
  write_config("model = \"mine\"\n");
  // Without a baseline a file that was never managed keeps its own model, and the custom
  // projection is appended.
  EXPECT_EQ(adapter().render_official_config(std::nullopt).files[0].contents,
            "model = \"mine\"\nmodel_provider = \"custom\"\n\n[model_providers.custom]\nname = \"OpenAI\"\n"
            "requires_openai_auth = true\nsupports_websockets = true\nwire_api = \"responses\"\n");
  try {
    // A baseline that does not include config.toml is rejected.
    adapter().render_official_config(Baseline{{dir() / "other.toml", "", true}});
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "官方配置基线缺少目标文件");
  }
  try {
    // A lone 0xff byte makes the baseline contents invalid UTF-8.
    adapter().render_official_config(Baseline{{config(), "\xff", true}});
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.display(), "官方配置基线不是有效 UTF-8 文本");
  }
}

// Each case sets config.toml, the login file and the active id, then checks every field
// inspect_live_config reports.
TEST_F(CodexAdapterTest, InspectionTable) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    bool login;
    std::optional<std::string> active;
    ProviderRuntimeMode mode;
    std::optional<std::string> id;
    bool normalization;
    std::string detail;
  };
  // The official projection: a custom provider with no endpoint and no token.
  const std::string projection =
      "model_provider = \"custom\"\n[model_providers.custom]\nname = \"OpenAI\"\nrequires_openai_auth = true\n"
      "supports_websockets = true\nwire_api = \"responses\"\n";
  // Builds a managed-shaped file whose custom provider carries only an endpoint and a bearer
  // token.
  auto managed = [](const std::string& url, const std::string& token) {
    return "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = \"" + url +
           "\"\nexperimental_bearer_token = \"" + token + "\"\n";
  };
  using M = ProviderRuntimeMode;
  const Case cases[] = {
      {"no file, login", std::nullopt, true, std::nullopt, M::Official, "official:codex", true,
       "已检测到旧版官方配置，需要一次性统一到 custom"},
      {"no file, no login", std::nullopt, false, std::nullopt, M::Unconfigured, std::nullopt, false,
       "未检测到官方登录或可用的 API 配置"},
      {"not toml", "a = ", true, std::nullopt, M::Invalid, std::nullopt, false, "Codex config.toml 格式无效，未自动修改"},
      {"blank provider", "model_provider = \"  \"\n", false, std::nullopt, M::Unconfigured, std::nullopt, false,
       "未检测到官方登录或可用的 API 配置"},
      {"legacy", "model_provider = \"zelk_desktop\"\n", true, std::nullopt, M::External, std::nullopt, false,
       "检测到旧版连接配置，请重新启用对应 Connection 完成迁移"},
      {"other provider", "model_provider = \"openai\"\n", true, std::nullopt, M::External, std::nullopt, false,
       "Codex 当前由外部 Provider“openai”接管"},
      {"codex++", "model_provider = \" CodexPP \"\n", true, std::nullopt, M::External, std::nullopt, false,
       "Codex 当前由Codex++ Provider“CodexPP”接管"},
      {"managed by endpoint and key", managed("https://r.example//", "sk-1"), false, std::nullopt, M::Zelk, "c1", false,
       "当前由 Orvane 管理：Conn c1"},
      {"active matches on key alone", managed("https://moved.example", "sk-2"), false, "c2", M::Zelk, "c2", false,
       "当前由 Orvane 管理：Conn c2"},
      {"same endpoint and key: the earlier wins", managed("https://dup.example", "sk-dup"), false, std::nullopt, M::Zelk,
       "c3", false, "当前由 Orvane 管理：Conn c3"},
      {"wrong key", managed("https://r.example", "sk-x"), false, std::nullopt, M::External, std::nullopt, false,
       "检测到托管 Provider，但凭证或本地连接记录不匹配"},
      {"other tool's connection", managed("https://r.example", "sk-claude"), false, std::nullopt, M::External,
       std::nullopt, false, "检测到托管 Provider，但凭证或本地连接记录不匹配"},
      {"endpoint only", "model_provider = \"custom\"\nmodel_providers.custom.base_url = \"u\"\n", false, std::nullopt,
       M::External, std::nullopt, false, "Codex custom Provider 的 Endpoint 与凭证不完整"},
      {"projection with login", projection, true, std::nullopt, M::Official, "official:codex", false,
       "当前使用统一 custom Provider 的 Codex 官方账号"},
      {"projection without login", projection, false, std::nullopt, M::Unconfigured, std::nullopt, false,
       "Codex custom 官方投影已就绪，但未检测到官方登录"},
      {"projection with an extra key", projection + "env_key = \"K\"\n", true, std::nullopt, M::External, std::nullopt,
       false, "检测到未知形状的 Codex custom Provider，未自动接管"},
  };
  // c3 and c4 share a key so the tie-break on list order can be seen.
  outside_.keys = {{"c1", "sk-1"}, {"c2", "sk-2"}, {"c3", "sk-dup"}, {"c4", "sk-dup"}, {"cl", "sk-claude"}};
  const std::vector<AdapterConnection> connections = {
      testing::connection("c1", Provider::Codex, "https://r.example"),
      testing::connection("c2", Provider::Codex, "https://r.example"),
      testing::connection("c3", Provider::Codex, "https://dup.example/"),
      testing::connection("c4", Provider::Codex, "https://dup.example"),
      testing::connection("cl", Provider::Claude, "https://r.example"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed so a login or config from an earlier case cannot affect this one.
    std::filesystem::remove(config());
    std::filesystem::remove(dir() / "auth.json");
    if (c.config) write_config(*c.config);
    if (c.login) write_file(dir() / "auth.json", kChatgptAuth);
    const auto status = adapter().inspect_live_config(connections, c.active);
    EXPECT_EQ(status.mode, c.mode);
    EXPECT_EQ(status.active_connection_id, c.id);
    EXPECT_EQ(status.normalization_required, c.normalization);
    EXPECT_EQ(status.official_account_detected, c.login);
    EXPECT_EQ(status.detail, c.detail);
    // The reported path uses "~" rather than the temporary home's absolute path.
    EXPECT_EQ(status.config_path, "~/.codex/config.toml");
  }
}

TEST_F(CodexAdapterTest, UnreadableConfigInspectsAsInvalid) {
  // A directory at the config path makes the read fail; inspection reports Invalid instead of
  // throwing.
  std::filesystem::create_directories(config());  // a directory cannot be read as a file
  const auto status = adapter().inspect_live_config({}, std::nullopt);
  EXPECT_EQ(status.mode, ProviderRuntimeMode::Invalid);
  EXPECT_EQ(status.detail, "无法读取 Codex 配置：~/.codex/config.toml 是文件夹，这里需要的是文件");

  // Contents that are not UTF-8 are named the same way, in the user's words.
  std::filesystem::remove(config());
  // The 0xff byte inside the string makes the file invalid UTF-8.
  write_file(config(), "model = \"a\xff\"\n");
  EXPECT_EQ(adapter().inspect_live_config({}, std::nullopt).detail,
            "无法读取 Codex 配置：~/.codex/config.toml 不是有效的 UTF-8 文本");
}

TEST_F(CodexAdapterTest, LoginDetectionReadsAuthJson) {
  // In these cases a non-empty tokens object or an auth_mode other than apikey counts as logged
  // in; empty tokens, apikey mode and unparsable text do not.
  const std::pair<const char*, bool> cases[] = {
      {R"({"tokens":{"a":1}})", true},      {R"({"tokens":{}})", false},
      {R"({"auth_mode":"ChatGPT"})", true}, {R"({"auth_mode":"OAuth2"})", true},
      {R"({"auth_mode":"apikey"})", false}, {"not json", false},
  };
  for (const auto& [text, expected] : cases) {
    write_file(dir() / "auth.json", text);
    EXPECT_EQ(adapter().detect_official_login(), expected) << text;
  }
}

TEST_F(CodexAdapterTest, ProfileWarningsAndEnvironmentConflicts) {
  // Profile files beside config.toml: one invalid, one naming openai and one naming custom.
  write_file(dir() / "a.config.toml", "not toml =");
  write_file(dir() / "w.config.toml", "model_provider = \"openai\"\n");
  write_file(dir() / "c.config.toml", "model_provider = \"custom\"\n");
  write_file(dir() / "config.toml", "model_provider = \"x\"\n");
  outside_.environment = {{"OPENAI_API_KEY", "k"}, {"OPENAI_BASE_URL", "   "}, {"CODEX_API_KEY", "k"}};
  // Only the invalid profile and the one with a non-custom provider are warned about; config.toml
  // itself and c.config.toml are not listed.
  const auto status = adapter().inspect_live_config({}, std::nullopt);
  EXPECT_EQ(status.profile_override_warnings,
            (std::vector<std::string>{"a.config.toml（格式无效）", "w.config.toml（model_provider = openai）"}));
  // OPENAI_BASE_URL holds only spaces and is not reported as a conflict.
  EXPECT_EQ(status.environment_conflicts, (std::vector<std::string>{"OPENAI_API_KEY", "CODEX_API_KEY"}));
}

TEST_F(CodexAdapterTest, ValidationRules) {
  const auto adapter_ = adapter();
  // Returns "ok" or the error's display text so each rule can be checked in one line.
  auto message = [&](const PreparedConfig& prepared) -> std::string {
    try {
      adapter_.validate_prepared_config(prepared);
      return "ok";
    } catch (const AppError& e) {
      return e.display();
    }
  };
  // An empty file list for the right provider passes.
  EXPECT_EQ(message({{}, Provider::Codex}), "ok");
  EXPECT_EQ(message({{}, Provider::Claude}), "预生成配置的 Provider 不匹配");
  // config.toml is the only path a prepared config may target.
  EXPECT_EQ(message({{{dir() / "other.toml", "", {}, 0600u}}, Provider::Codex}), "预生成配置包含未授权的目标文件");
  EXPECT_EQ(message({{{config(), "a = \"\xff\"", {}, 0600u}}, Provider::Codex}), "预生成配置不是有效 UTF-8 文本");
  // A TOML parse failure is reported with this prefix followed by parser detail.
  EXPECT_NE(message({{{config(), "a = ", {}, 0600u}}, Provider::Codex}).find("配置格式错误："), std::string::npos);
}

}  // namespace
}  // namespace orvane
