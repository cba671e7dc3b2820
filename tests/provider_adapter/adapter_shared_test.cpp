/*
 * Tests the helpers every provider adapter shares: the JSON form of a runtime status, how config
 * paths are shown, file fingerprints, environment conflicts and baseline lookup. Most checks build
 * a real ClaudeAdapter, CodexAdapter or GeminiAdapter over a TempDir home, with FakeOutside or an
 * in-memory keychain standing in for keys, environment and programs. The table tests pin how a
 * live configuration is matched to a stored connection. They also pin that whatever inspection
 * calls managed can be read back. Deeply nested or out-of-range settings must give an Invalid
 * inspection and a Json error from each render.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/dashboard_json.h"
#include "base/app_error.h"
#include "base/sha256.h"
#include "provider_adapter/adapter_files.h"
#include "provider_adapter/adapter_test_support.h"
#include "provider_adapter/adapter_records.h"
#include "provider_adapter/claude_adapter.h"
#include "provider_adapter/codex_adapter.h"
#include "provider_adapter/gemini_adapter.h"
#include "support/failure_text.h"
#include "support/memory_keychain.h"
#include "support/nested_json.h"

namespace orvane {
namespace {

using testing::TempDir;
using testing::write_file;

// to_json writes keys in a fixed order, with an unset optional as null and an empty list as [], so
// the whole dump can be compared as one exact string.
TEST(AdapterSharedTest, StatusSerialisesInFieldOrder) {
  ProviderRuntimeStatus status;
  status.provider = Provider::Gemini;
  status.mode = ProviderRuntimeMode::External;
  status.environment_conflicts = {"GEMINI_API_KEY"};
  status.config_path = "~/.gemini/.env · ~/.gemini/settings.json";
  status.detail = "d";
  EXPECT_EQ(to_json(status).dump(),
            R"({"provider":"gemini","mode":"external","activeConnectionId":null,"officialAccountDetected":false,)"
            R"("normalizationRequired":false,"profileOverrideWarnings":[],"environmentConflicts":["GEMINI_API_KEY"],)"
            R"("configPath":"~/.gemini/.env · ~/.gemini/settings.json","detail":"d"})");
  // Pins Invalid's underlying value at 4, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(ProviderRuntimeMode::Invalid), 4);
}

TEST(AdapterSharedTest, ShownPaths) {
  // A path under home becomes a tilde plus the rest, and a trailing slash on home makes no
  // difference.
  EXPECT_EQ(display_config_path("/home/u/.codex/config.toml", "/home/u"), "~/.codex/config.toml");
  EXPECT_EQ(display_config_path("/home/u/.codex/config.toml", "/home/u/"), "~/.codex/config.toml");
  // Prefix matching is by whole path components: /home/user2 is not under /home/u, even though its
  // text starts with it.
  EXPECT_EQ(display_config_path("/home/user2/.codex/config.toml", "/home/u"), "/home/user2/.codex/config.toml");
  EXPECT_EQ(display_config_path("/srv/codex/config.toml", "/home/u"), "/srv/codex/config.toml");
  // A byte that is not UTF-8 is shown as the U+FFFD replacement character rather than passed
  // through.
  EXPECT_EQ(display_config_path("/srv/\xff/config.toml", "/home/u"), "/srv/\xEF\xBF\xBD/config.toml");
}

TEST(AdapterSharedTest, FingerprintIsOfTheBytesRead) {
  TempDir dir;
  // A missing file yields the value-initialised fingerprint rather than an error.
  EXPECT_EQ(file_fingerprint(dir / "missing"), FileFingerprint{});
  write_file(dir / "f", "abc");
  const auto fingerprint = file_fingerprint(dir / "f");
  EXPECT_TRUE(fingerprint.exists);
  EXPECT_EQ(fingerprint.size, 3u);
  std::string hex;
  // The digest is held as raw bytes, and hex-encoding them lets it be checked against sha256_hex
  // of the same content.
  for (const auto byte : fingerprint.sha256) hex += fmt::format("{:02x}", byte);
  EXPECT_EQ(hex, sha256_hex("abc"));
  // read_config_file fingerprints the same bytes it returns, so both routes give equal
  // fingerprints.
  EXPECT_EQ(read_config_file(dir / "f").fingerprint, fingerprint);
  try {
    // A directory is not a missing file: fingerprinting it throws an Io-kind AppError.
    file_fingerprint(dir.path());
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
  }
  // Text that is not UTF-8 is a read failure.
  write_file(dir / "bad", "a\xff");
  EXPECT_THROW(read_config_file(dir / "bad"), AppError);
}

TEST(AdapterSharedTest, EnvironmentConflictsInTableOrder) {
  testing::FakeOutside outside;
  // ANTHROPIC_API_KEY holds only whitespace, so it is not a conflict. The others come back in the
  // provider's variable order, not the order they are set here.
  outside.environment = {{"CLAUDE_CODE_OAUTH_TOKEN", "t"}, {"ANTHROPIC_BASE_URL", "u"}, {"ANTHROPIC_API_KEY", " \t"}};
  EXPECT_EQ(environment_conflicts(Provider::Claude, outside.services()),
            (std::vector<std::string>{"ANTHROPIC_BASE_URL", "CLAUDE_CODE_OAUTH_TOKEN"}));
  // For Gemini, both Google key variables are reported when set.
  outside.environment = {{"GOOGLE_API_KEY", "g"}, {"GOOGLE_GEMINI_API_KEY", "k"}};
  EXPECT_EQ(environment_conflicts(Provider::Gemini, outside.services()),
            (std::vector<std::string>{"GOOGLE_API_KEY", "GOOGLE_GEMINI_API_KEY"}));
}

TEST(AdapterSharedTest, BaselineLookup) {
  // The second stored path has a doubled slash, yet the plain path finds it, so paths compare
  // after normalisation. An empty stored text is returned as is.
  const Baseline baseline = {{"/h/.gemini/.env", "", false}, {"/h/.gemini//settings.json", "{}", true}};
  EXPECT_EQ(find_baseline_file(baseline, "/h/.gemini/.env"), "");
  EXPECT_EQ(find_baseline_file(baseline, "/h/.gemini/settings.json"), "{}");
  // A path absent from the baseline throws rather than returning empty text.
  EXPECT_THROW(find_baseline_file(baseline, "/h/.gemini/other"), AppError);
}

TEST(AdapterSharedTest, ConnectionKeysComeFromTheKeychainCopy) {
  TempDir home;
  // The live token equals the key the keychain holds for c1, and the stored endpoint's trailing
  // slash does not stop the match.
  write_file(home / ".claude/settings.json",
             R"({"env":{"ANTHROPIC_BASE_URL":"https://r.example","ANTHROPIC_AUTH_TOKEN":"sk-1"}})");
  auto keychain = std::make_shared<testing::MemoryKeychain>();
  keychain->set_password("connection:c1", "sk-1");
  ConnectionRecord record;
  record.id = "c1";
  record.name = "Work";
  record.provider = Provider::Claude;
  record.api_endpoint = "https://r.example/";
  const auto connections = adapter_connections({record});
  ClaudeAdapter adapter(home / ".claude", home.path(), keychain_adapter_services(keychain));
  // The detail names the matched connection by its record name.
  EXPECT_EQ(adapter.inspect_live_config(connections, std::nullopt).detail, "当前由 Orvane 管理：Work");
  // An unreadable entry fails the key test; it is not an error.
  keychain->fail_reads = "locked";
  // With every read failing, no key matches, so a live token and endpoint read as an external
  // setup.
  EXPECT_EQ(adapter.inspect_live_config(connections, std::nullopt).mode, ProviderRuntimeMode::External);
  keychain->fail_reads.reset();
  // A record of kind Official is never matched, even when it is the active id.
  record.kind = ConnectionKind::Official;
  EXPECT_EQ(adapter.inspect_live_config(adapter_connections({record}), "c1").mode, ProviderRuntimeMode::External);
}

TEST(AdapterSharedTest, ManagedConnectionMatchingTable) {
  struct Case {
    const char* name;
    std::optional<std::string> endpoint;
    std::optional<std::string> token;
    std::optional<std::string> active;
    std::optional<std::string> expected;
  };
  // The rules this table pins are these. A token is required. Endpoints match after trailing
  // slashes are dropped, but otherwise byte for byte. The active id may match on its key alone,
  // and when its key differs the scan over all connections runs. Ties go to the earlier
  // connection. Connections for another provider, and those of kind Official, never match.
  const Case cases[] = {
      {"no token, no match", "https://a.example", std::nullopt, "c1", std::nullopt},
      {"endpoint and key", "https://a.example", "k1", std::nullopt, "c1"},
      {"two trailing slashes live, none stored", "https://a.example//", "k1", std::nullopt, "c1"},
      {"endpoint compared byte for byte", "https://A.example", "k1", std::nullopt, std::nullopt},
      {"active on key alone", "https://elsewhere.example", "k2", "c2", "c2"},
      {"active without an endpoint", std::nullopt, "k2", "c2", "c2"},
      {"non-active needs the endpoint", std::nullopt, "k2", std::nullopt, std::nullopt},
      {"active with another key falls back to the scan", "https://a.example", "k1", "c2", "c1"},
      {"same endpoint and key: earlier in the list", "https://dup.example", "kd", std::nullopt, "c3"},
      {"missing keychain entry fails the key test", "https://nokey.example", "kx", std::nullopt, std::nullopt},
      {"other tool's connection", "https://a.example", "kc", std::nullopt, std::nullopt},
      {"official kind never matches", "https://off.example", "ko", "co", std::nullopt},
  };
  testing::FakeOutside outside;
  // c5 has no stored key, and c3 and c4 share the key kd with endpoints that differ only by a
  // trailing slash.
  outside.keys = {{"c1", "k1"}, {"c2", "k2"}, {"c3", "kd"}, {"c4", "kd"}, {"cx", "kc"}, {"co", "ko"}};
  auto official = testing::connection("co", Provider::Claude, "https://off.example");
  official.kind = ConnectionKind::Official;
  const std::vector<AdapterConnection> connections = {
      testing::connection("c1", Provider::Claude, "https://a.example"),
      testing::connection("c2", Provider::Claude, "https://b.example"),
      testing::connection("c3", Provider::Claude, "https://dup.example/"),
      testing::connection("c4", Provider::Claude, "https://dup.example"),
      testing::connection("c5", Provider::Claude, "https://nokey.example"),
      testing::connection("cx", Provider::Codex, "https://a.example"),
      official,
  };
  TempDir home;
  ClaudeAdapter adapter(home / ".claude", home.path(), outside.services());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // env is always written as an object, so every case is well-formed settings with at most two
    // keys.
    SortedJson env = SortedJson::object();
    if (c.endpoint) env["ANTHROPIC_BASE_URL"] = *c.endpoint;
    if (c.token) env["ANTHROPIC_AUTH_TOKEN"] = *c.token;
    // One adapter serves every case, so inspection must read the file anew on each call.
    write_file(home / ".claude/settings.json", SortedJson{{"env", env}}.dump());
    const auto status = adapter.inspect_live_config(connections, c.active);
    EXPECT_EQ(status.active_connection_id, c.expected);
    // A match means Zelk, a token or endpoint without a match means External, and neither means
    // Unconfigured.
    EXPECT_EQ(status.mode, c.expected ? ProviderRuntimeMode::Zelk
                                      : (c.token || c.endpoint ? ProviderRuntimeMode::External
                                                               : ProviderRuntimeMode::Unconfigured));
  }
}

// A switch away from a managed configuration reads its live settings; whatever inspection calls managed
// must read, or the user is stuck until the file is edited by hand.
TEST(AdapterSharedTest, WhatInspectsAsManagedReadsItsLiveSettings) {
  struct Case {
    const char* name;
    Provider provider;
    std::map<std::string, std::string> files;  // relative to the tool's directory
    std::optional<std::string> active;
  };
  // Each case is live text that inspection accepts as managed though it is unusual: a padded or
  // tab-suffixed codex provider id, a Gemini key with a missing or blank base URL, and a Claude
  // token with no base URL.
  const Case cases[] = {
      {"codex provider id with spaces", Provider::Codex,
       {{"config.toml", "model_provider = \" custom \"\nmodel = \"m1\"\n[model_providers.custom]\n"
                        "base_url = \"https://r.example\"\nexperimental_bearer_token = \"sk-1\"\n"}},
       std::nullopt},
      {"codex provider id with a tab, active", Provider::Codex,
       {{"config.toml", "model_provider = \"custom\\t\"\nmodel = \"m1\"\n[model_providers.custom]\n"
                        "base_url = \"https://moved.example\"\nexperimental_bearer_token = \"sk-1\"\n"}},
       "c1"},
      {"gemini key without a base URL, active", Provider::Gemini,
       {{".env", "GEMINI_API_KEY=sk-1\nGEMINI_MODEL=m1\n"}}, "c1"},
      {"gemini blank base URL, active", Provider::Gemini,
       {{".env", "GOOGLE_GEMINI_BASE_URL=  \nGEMINI_API_KEY= sk-1 \nGEMINI_MODEL=m1\n"}}, "c1"},
      {"claude token without a base URL, active", Provider::Claude,
       {{"settings.json", R"({"env":{"ANTHROPIC_AUTH_TOKEN":"sk-1","ANTHROPIC_MODEL":"m1"}})"}}, "c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    testing::FakeOutside outside;
    outside.keys["c1"] = "sk-1";
    const std::filesystem::path dir = home / "tool";
    // Each case gets a fresh home and a directory named tool, which the adapter is handed
    // directly.
    for (const auto& [name, text] : c.files) write_file(dir / name, text);
    std::unique_ptr<ProviderAdapter> adapter;
    if (c.provider == Provider::Codex) adapter = std::make_unique<CodexAdapter>(dir, home.path(), outside.services());
    if (c.provider == Provider::Claude) adapter = std::make_unique<ClaudeAdapter>(dir, home.path(), outside.services());
    if (c.provider == Provider::Gemini) adapter = std::make_unique<GeminiAdapter>(dir, home.path(), outside.services());
    // The connection's endpoint differs from moved.example and from the empty ones, so the active
    // cases match on the key alone.
    const auto status =
        adapter->inspect_live_config({testing::connection("c1", c.provider, "https://r.example")}, c.active);
    // ASSERT ends this case when inspection is not managed, since the read-back below only matters
    // for managed text.
    ASSERT_EQ(status.mode, ProviderRuntimeMode::Zelk) << status.detail;
    try {
      // A throw becomes a test failure carrying its display text, so the loop goes on to the next
      // case.
      EXPECT_EQ(adapter->read_live_settings().model, "m1");
    } catch (const AppError& e) {
      ADD_FAILURE() << e.display();
    }
  }
}

// A settings file nested tens of thousands deep, or holding a number no double holds, is a malformed
// file like any other: inspection says invalid, renders fail with a format error.
TEST(AdapterSharedTest, DeepOrOutOfRangeSettingsAreFormatErrors) {
  // The first two bodies nest arrays tens of thousands deep, the second behind a well-formed
  // Gemini auth block. The third holds a number beyond the range of double.
  const std::string bodies[] = {
      R"({"env":)" + testing::nested_arrays(60000) + "}",
      R"({"security":{"auth":{"selectedType":"oauth-personal"}},"x":)" + testing::nested_arrays(45000) + "}",
      R"({"env":{"ANTHROPIC_MODEL":"m"},"fontSize":1e400})",
  };
  const auto conn = testing::connection("c1", Provider::Claude, "https://r.example");
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    TempDir home;
    testing::FakeOutside outside;
    write_file(home / ".claude/settings.json", body);
    // The same body is written for both tools so each adapter meets it.
    write_file(home / ".gemini/settings.json", body);
    const ClaudeAdapter claude(home / ".claude", home.path(), outside.services());
    const GeminiAdapter gemini(home / ".gemini", home.path(), outside.services());
    for (const ProviderAdapter* adapter : {static_cast<const ProviderAdapter*>(&claude),
                                           static_cast<const ProviderAdapter*>(&gemini)}) {
      // With no connections and no active id, the mode can come only from how the file parses.
      const auto status = adapter->inspect_live_config({}, std::nullopt);
      EXPECT_EQ(status.mode, ProviderRuntimeMode::Invalid) << status.detail;
      // Both the managed and the official render must throw a Json-kind AppError. Reaching
      // ADD_FAILURE means a render returned normally.
      for (const auto& render : std::vector<std::function<void()>>{
               [&] { adapter->render_managed_config(conn, "sk-1"); },
               [&] { adapter->render_official_config(std::nullopt); }}) {
        try {
          render();
          ADD_FAILURE() << "rendered";
        } catch (const AppError& e) {
          EXPECT_EQ(e.kind(), AppError::Kind::Json) << e.display();
        }
      }
    }
    // Claude gives these the same detail as a file that is not JSON at all.
    EXPECT_EQ(claude.inspect_live_config({}, std::nullopt).detail, "Claude settings.json 格式无效，未自动修改");
  }
}

}  // namespace
}  // namespace orvane
