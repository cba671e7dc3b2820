/*
 * Checks the diagnostics report's helpers (path redaction, refusal of secret-looking keys, file
 * naming) and then the export_diagnostics command against a temporary installation. The fixture
 * gives each test a fresh AppState with a database, an in-memory keychain and config directories
 * under a temp dir. Each test seeds rows or tool files, runs the command, and reads the written
 * report back from the path it returns. Connection rows and backups whose stored texts this
 * version cannot parse are still counted or listed, under those texts.
 */
#include "app/commands/diagnostics_commands.h"

#include <sys/stat.h>

#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/command_call.h"
#include "app/diagnostics_report.h"
#include "app/dispatcher.h"
#include "base/app_error.h"
#include "configuration/config_directories.h"
#include "local_state/connection_rows.h"
#include "local_state/database.h"
#include "support/command_runner.h"
#include "support/failure_text.h"
#include "support/hostile_files.h"
#include "support/memory_keychain.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// Only a true path-component match counts as "inside home": /home/adam shares a string prefix with
// /home/ada but is treated as outside. Paths outside home, or any path when no home is known, keep
// only their last component after "<absolute-redacted>/". An undecodable last component becomes
// "<unknown>", while an undecodable folder under home is kept with U+FFFD.
TEST(DiagnosticsReport, RedactsPathsInsideAndOutsideTheHome) {
  const std::filesystem::path home = "/home/ada";
  struct Case {
    std::filesystem::path path;
    std::optional<std::filesystem::path> home;
    const char* expected;
  } cases[] = {
      {"/home/ada/.codex/config.toml", home, "~/.codex/config.toml"},
      // A home directory written with a trailing "/" shifts nothing.
      {"/home/ada/.codex/config.toml", std::filesystem::path("/home/ada/"), "~/.codex/config.toml"},
      {"/home/ada/", std::filesystem::path("/home/ada/"), "~/"},
      {"/home/adam/.claude/settings.json", home, "<absolute-redacted>/settings.json"},
      {"/etc/gemini/.env", home, "<absolute-redacted>/.env"},
      {"/home/ada/.codex/config.toml", std::nullopt, "<absolute-redacted>/config.toml"},
      {"/srv/\xff\xfe", home, "<absolute-redacted>/<unknown>"},
      // A folder below the home whose name is not UTF-8 is written lossily, like every other path.
      {"/home/ada/caf\xe9/config.toml", home, "~/caf\uFFFD/config.toml"},
  };
  // Streaming the path gives each failing case its input in the message.
  for (const Case& c : cases) EXPECT_EQ(redact_config_path(c.path, c.home), c.expected) << c.path;
}

// Secret-looking keys are found at any depth, inside arrays and nested objects alike. They are
// caught in camel and kebab spellings and whatever their value (number, null, {} or ""). The four
// *Included privacy flags pass although they contain words like credentials and auth.
// Secret-sounding words used only as values, as in "values", also pass.
TEST(DiagnosticsReport, RefusesSecretLookingKeysAnywhereButKeepsThePrivacyFlags) {
  const char* refused[] = {R"({"apiKeyId":1})", R"({"a":[{"refresh-token":"x"}]})", R"({"Authorization":null})",
                           R"({"x":{"clientSecretRef":1}})", R"({"auth-json":{}})", R"([{"passwordHint":""}])"};
  for (const char* text : refused) {
    // Every refusal must fail with exactly the kSensitiveReportField text, whichever key triggered
    // it.
    EXPECT_EQ(testing::required_failure_of([&] { find_sensitive_field(SortedJson::parse(text)); }),
              std::string(kSensitiveReportField))
        << text;
  }
  const char* accepted[] = {R"({"credentialsIncluded":false,"authJsonIncluded":false})",
                            R"({"accountIdentityIncluded":false,"fullExternalPathsIncluded":false})",
                            R"({"runtimeMode":"zelk","values":["token","secret"]})"};
  for (const char* text : accepted) EXPECT_NO_THROW(find_sensitive_field(SortedJson::parse(text))) << text;
}

// The suffix is the first eight characters of the second argument: "0123456789abcdef…" gives
// "01234567".
TEST(DiagnosticsReport, FileNameHasTheStampAndEightHexDigits) {
  EXPECT_EQ(diagnostics_file_name("20261214-203001", "0123456789abcdef0123456789abcdef"),
            "desktop-diagnostic-20261214-203001-01234567.json");
}

class DiagnosticsExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "backups");
    state_.app_data_dir = dir_ / "data";
    state_.db = Database::open(dir_ / "zelk-desktop.sqlite3");
    state_.keychain = std::make_shared<testing::MemoryKeychain>();
    state_.config_dirs = std::make_shared<ConfigDirectories>(dir_ / "home", dir_ / "backups");
  }

  // Runs the command with empty arguments through the runner and returns its JSON answer, which
  // holds path and fileName.
  Json run() {
    return testing::run_command(state_, "export_diagnostics", Json::object());
  }

  // Builds a row whose name and endpoint must never show up in a report. The state is given as
  // stored text and dereferenced unchecked, so only texts parse_connection_state accepts may be
  // passed.
  ConnectionRecord connection(std::string id, Provider provider, std::string state, RemoteKeyOwnership owner) {
    ConnectionRecord record;
    record.id = std::move(id);
    record.name = "Secret project " + record.id;
    record.provider = provider;
    record.group_id = 7;
    record.group_name = "group";
    record.api_endpoint = "https://relay.example/v1";
    record.state = *parse_connection_state(state);
    record.created_at = "2026-12-01T00:00:00+00:00";
    record.remote_api_key_id = 99;
    record.remote_key_ownership = owner;
    return record;
  }

  testing::TempDir dir_;
  AppState state_;
};

// Four rows collapse into three provider:state:ownership keys. Only Codex has a config file on
// disk.
TEST_F(DiagnosticsExportTest, WritesAnOwnerOnlySortedReportWithoutNamesIdsOrHomePaths) {
  insert_connection_row(*state_.db, connection("c1", Provider::Codex, "active", RemoteKeyOwnership::Desktop));
  insert_connection_row(*state_.db, connection("c2", Provider::Codex, "ready", RemoteKeyOwnership::Desktop));
  insert_connection_row(*state_.db, connection("c3", Provider::Codex, "ready", RemoteKeyOwnership::Desktop));
  insert_connection_row(*state_.db, connection("c4", Provider::Gemini, "ready", RemoteKeyOwnership::External));
  std::filesystem::create_directories(dir_ / "home" / ".codex");
  testing::write_file(dir_ / "home" / ".codex" / "config.toml", "model = \"gpt\"\n");

  const Json result = run();
  const std::filesystem::path path = result["path"].get<std::string>();
  const std::string name = result["fileName"].get<std::string>();
  EXPECT_EQ(path, state_.app_data_dir / "diagnostics" / name);
  // The stamp in the name is eight digits, a dash and six digits, followed by eight lowercase hex
  // digits.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(desktop-diagnostic-\d{8}-\d{6}-[0-9a-f]{8}\.json)"))) << name;

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared. 0600 means owner read/write and nothing for group or
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string text = testing::read_file(path);
  EXPECT_NE(text.back(), '\n');
  // The strings that must not leak are a connection name, the endpoint host, a quoted connection
  // id and the absolute home path.
  for (const std::string& leak : {std::string("Secret project"), std::string("relay.example"), std::string("\"c1\""),
                                  (dir_ / "home").string()}) {
    EXPECT_EQ(text.find(leak), std::string::npos) << leak;
  }
  const SortedJson report = SortedJson::parse(text);
  std::vector<std::string> keys;
  // SortedJson yields keys in sorted order, so this list is alphabetical rather than the order the
  // report was written.
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"application", "connectionCounts", "generatedAt", "privacy", "providers",
                                            "recentBackups", "schemaVersion"}));
  // c2 and c3 share codex:ready:desktop and are merged into a count of 2.
  EXPECT_EQ(report["connectionCounts"].dump(),
            R"({"codex:active:desktop":1,"codex:ready:desktop":2,"gemini:ready:external":1})");
  EXPECT_EQ(report["recentBackups"], SortedJson::array());
  // Three provider sections are written, with codex first and gemini third. Gemini has no config
  // files here, so it shows 0.
  ASSERT_EQ(report["providers"].size(), 3u);
  const SortedJson& codex = report["providers"][0];
  EXPECT_EQ(codex["provider"], "codex");
  EXPECT_EQ(codex["configPaths"][0], "~/.codex/config.toml");
  EXPECT_EQ(codex["existingConfigFiles"], 1);
  EXPECT_EQ(report["providers"][2]["provider"], "gemini");
  EXPECT_EQ(report["providers"][2]["existingConfigFiles"], 0);
  // The file is pretty-printed with two-space indentation. "application" starts at offset 2 (after
  // "{\n"), and "architecture" is its first inner key.
  EXPECT_EQ(text.find("  \"application\": {\n    \"architecture\""), 2u);
}

TEST_F(DiagnosticsExportTest, AConfigurationDirectoryWhoseNameIsNotUtf8IsWrittenLossily) {
  const std::filesystem::path codex_dir = dir_ / "home" / "caf\xe9";
  std::filesystem::create_directories(codex_dir);
  testing::write_file(codex_dir / "config.toml", "model = \"gpt\"\n");
  // Points Codex's config directory at a folder whose name is not valid UTF-8.
  state_.config_dirs->set_custom_config_dir(Provider::Codex, codex_dir.string());

  const SortedJson report = SortedJson::parse(testing::read_file(run()["path"].get<std::string>()));
  EXPECT_EQ(report["providers"][0]["configPaths"][0], "~/caf\uFFFD/config.toml");
  EXPECT_EQ(report["providers"][0]["existingConfigFiles"], 1);
}

// The export reads the tools' files, so the page's call runs on a worker and answers from there; a
// configuration that is a pipe, a device or a huge file shows as invalid and the export still answers.
TEST_F(DiagnosticsExportTest, RunsOffTheCallingThreadAndAnswersWhateverTheToolFilesAre) {
  // A real dispatcher over the command table, so the call takes the same path as one from the
  // page.
  Dispatcher dispatcher(command_table(), [this] { return &state_; }, nullptr, nullptr);
  for (testing::HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    // Both the Codex and the Claude config files are replaced by the current hostile kind before
    // each export.
    testing::make_hostile_file(kind, dir_ / "home" / ".codex" / "config.toml");
    testing::make_hostile_file(kind, dir_ / "home" / ".claude" / "settings.json");
    testing::run_promptly([&] {
      // The promise carries both the reply and the id of the thread the reply callback ran on.
      std::promise<std::pair<InvokeReply, std::thread::id>> answer;
      dispatcher.dispatch({"export_diagnostics", Json::object(), false, "main"},
                          [&](InvokeReply reply) { answer.set_value({std::move(reply), std::this_thread::get_id()}); });
      auto [reply, thread] = answer.get_future().get();
      // The reply must come from a thread other than the one that dispatched the call.
      EXPECT_NE(thread, std::this_thread::get_id());
      ASSERT_TRUE(reply.ok) << reply.value;
      const SortedJson report = SortedJson::parse(testing::read_file(reply.value["path"].get<std::string>()));
      // Both tools with hostile files report runtimeMode "invalid" instead of failing the export.
      EXPECT_EQ(report["providers"][0]["runtimeMode"], "invalid");
      EXPECT_EQ(report["providers"][1]["runtimeMode"], "invalid");
    });
  }
}

// Only c1's state is changed. c2's kind becomes 'team', yet c2 still counts as codex:ready:server
// because the count key has no kind.
TEST_F(DiagnosticsExportTest, StatesThisVersionDoesNotKnowAreCountedWithTheirText) {
  insert_connection_row(*state_.db, connection("c1", Provider::Codex, "ready", RemoteKeyOwnership::Server));
  insert_connection_row(*state_.db, connection("c2", Provider::Codex, "ready", RemoteKeyOwnership::Server));
  // Raw SQL stores texts that the enums cannot represent, bypassing insert_connection_row.
  state_.db->lock_database().execute_batch(
      "UPDATE connections SET state = 'paused' WHERE id = 'c1'; UPDATE connections SET kind = 'team' WHERE id = 'c2'");
  const SortedJson report = SortedJson::parse(testing::read_file(run()["path"].get<std::string>()));
  EXPECT_EQ(report["connectionCounts"].dump(), R"({"codex:paused:server":1,"codex:ready:server":1})");
}

// One row from a newer version no longer stops the export: it is counted with its own texts, and the
// tools' sections are written as for any installation.
TEST_F(DiagnosticsExportTest, ProvidersAndOwnershipsThisVersionDoesNotKnowAreCountedWithTheirText) {
  insert_connection_row(*state_.db, connection("c1", Provider::Codex, "ready", RemoteKeyOwnership::Server));
  insert_connection_row(*state_.db, connection("c2", Provider::Claude, "active", RemoteKeyOwnership::Server));
  state_.db->lock_database().execute_batch(
      "UPDATE connections SET provider = 'cursor' WHERE id = 'c1';"
      "UPDATE connections SET remote_key_ownership = 'shared-v2' WHERE id = 'c2'");
  const SortedJson report = SortedJson::parse(testing::read_file(run()["path"].get<std::string>()));
  // Unknown provider and ownership texts become part of the count key as stored.
  EXPECT_EQ(report["connectionCounts"].dump(), R"({"claude:active:shared-v2":1,"cursor:ready:server":1})");
  // The unknown provider adds no section of its own: there are still three.
  EXPECT_EQ(report["providers"].size(), 3u);
}

TEST_F(DiagnosticsExportTest, BackupsOfAToolThisVersionDoesNotKnowAreListedWithTheirText) {
  // The row is written directly with an unknown tool and a name and path that must not reach the
  // report.
  state_.db->lock_database().execute_batch(
      "INSERT INTO backups VALUES ('b1', 'future_tool', NULL, 'Secret project', '2026-02-01T00:00:00+00:00', 2, '/x/b1')");
  const SortedJson report = SortedJson::parse(testing::read_file(run()["path"].get<std::string>()));
  // Each listed backup keeps only createdAt, fileCount and provider. The name and path in the row
  // are absent.
  EXPECT_EQ(report["recentBackups"].dump(), R"([{"createdAt":"2026-02-01T00:00:00+00:00","fileCount":2,"provider":"future_tool"}])");
}

// With no rows or backups, counts are {} and recentBackups is [], and all four privacy flags are
// false.
TEST_F(DiagnosticsExportTest, AnEmptyInstallationHasEmptyCountsAndBackups) {
  const SortedJson report = SortedJson::parse(testing::read_file(run()["path"].get<std::string>()));
  EXPECT_EQ(report["connectionCounts"].dump(), "{}");
  EXPECT_EQ(report["recentBackups"].dump(), "[]");
  EXPECT_EQ(report["privacy"].dump(),
            R"({"accountIdentityIncluded":false,"authJsonIncluded":false,"credentialsIncluded":false,"fullExternalPathsIncluded":false})");
}

}  // namespace
}  // namespace orvane
