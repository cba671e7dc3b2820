#include "dashboard/build_dashboard_snapshot.h"

#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "configuration/config_backups.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/database.h"
#include "provider_adapter/adapter_factory.h"
#include "provider_adapter/adapter_records.h"
#include "support/dashboard_fixture.h"
#include "support/failure_text.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::DashboardFixture;
using testing::FakeReply;

const Json* find_by(const Json& list, std::string_view key, const Json& value) {
  for (const Json& item : list) {
    if (item[key] == value) return &item;
  }
  return nullptr;
}

std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item["id"]);
  return out;
}

std::vector<std::string> areas(const Json& snapshot) {
  std::vector<std::string> out;
  for (const Json& issue : snapshot["dataIssues"]) out.push_back(issue["area"]);
  return out;
}

TEST(DashboardSnapshotTest, HealthyAccountInTheDocumentedShape) {
  DashboardFixture f;
  f.subscriptions = Json::array(
      {{{"id", 5}, {"group_id", 1}, {"status", "active"}, {"group", DashboardFixture::group(1, "GPT", "openai")}}});
  f.keys = Json::array({DashboardFixture::key(11, "Work", 1), DashboardFixture::key(12, "Zelk Desktop · Spare", 3)});
  f.announcements = Json::array(
      {{{"id", 1}, {"title", "a"}, {"content", "c"}, {"notify_mode", "silent"}, {"read_at", nullptr},
        {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-01T00:00:00Z"}},
       {{"id", 2}, {"title", "b"}, {"content", "c"}, {"notify_mode", "silent"}, {"read_at", "2026-01-02T00:00:00Z"},
        {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-01T00:00:00Z"}}});
  f.serve();
  f.store("c1", Provider::Codex, 11, 1);

  const Json s = f.run("get_dashboard_snapshot");
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "groups", "connections", "serverConnections", "subscriptions",
                                            "backups", "providerStatuses", "dataIssues", "connectionReconciliations",
                                            "unreadAnnouncementCount", "serverUrl"}));
  EXPECT_EQ(s["account"], Json({{"id", 7}, {"username", "ada"}, {"email", "ada@example.com"}, {"balance", 12.5},
                                {"frozenBalance", 1.0}, {"planLabel", "GPT"}}));
  EXPECT_EQ(s["groups"].size(), 3u);
  EXPECT_EQ(ids(s["connections"]), (std::vector<std::string>{"official:codex", "c1", "official:claude", "official:gemini"}));
  EXPECT_EQ(ids(s["serverConnections"]), (std::vector<std::string>{"server:12:claude", "server:12:gemini"}));
  EXPECT_EQ(s["serverConnections"][0]["name"], "Spare");
  EXPECT_EQ(s["serverConnections"][0]["apiEndpoint"], f.t.relay.base_url() + "/antigravity");
  EXPECT_EQ(s["subscriptions"][0]["subscriptionId"], 5);
  EXPECT_EQ(s["providerStatuses"].size(), 3u);
  EXPECT_EQ(s["dataIssues"], Json::array());
  EXPECT_EQ(s["connectionReconciliations"],
            Json::array({{{"connectionId", "c1"}, {"status", "ok"}, {"message", "远端 API Key 已复核"}}}));
  EXPECT_EQ(s["unreadAnnouncementCount"], 1);
  EXPECT_EQ(s["serverUrl"], f.t.relay.base_url());
  EXPECT_EQ(f.t.relay.requests_to("GET", "/api/v1/announcements")[0].target, "/api/v1/announcements?unread_only=1");
}

// Each optional source that fails becomes its own issue; the rest of the snapshot is complete.
TEST(DashboardSnapshotTest, AnOptionalSourceFailingBecomesItsIssue) {
  struct Case {
    std::string route;
    std::string area;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"/api/v1/subscriptions/active", "subscriptions", "活跃订阅刷新失败：boom"},
      {"/api/v1/subscriptions/progress", "subscription_progress", "订阅额度刷新失败：boom"},
      {"/api/v1/keys?page=1&page_size=100", "api_keys", "远端 API Key 对账失败：boom"},
      {"/api/v1/settings/public", "public_settings", "公共 Endpoint 刷新失败：boom"},
      {"/api/v1/announcements", "announcements", "未读公告刷新失败：boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    DashboardFixture f;
    f.subscriptions = Json::array({{{"id", 5}, {"group_id", 1}, {"status", "active"}}});
    f.progress = Json::array({{{"subscription_id", 5}, {"group_name", "GPT"}, {"days_remaining", 3}}});
    f.keys = Json::array({DashboardFixture::key(11, "Work", 1), DashboardFixture::key(12, "Spare", 1)});
    f.announcements = Json::array({{{"id", 1}, {"title", "a"}, {"content", "c"}, {"notify_mode", "silent"},
                                    {"created_at", "x"}, {"updated_at", "x"}}});
    f.serve();
    f.store("c1", Provider::Codex, 11, 1);
    f.t.relay.on("GET", c.route, {FakeReply::failure(500, "boom")});

    const Json s = f.run("get_dashboard_snapshot");
    ASSERT_EQ(s["dataIssues"], Json::array({{{"area", c.area}, {"message", c.message}}}));
    EXPECT_EQ(s["account"]["id"], 7);
    EXPECT_EQ(s["account"]["planLabel"], c.area == "subscriptions" ? "订阅状态不可用" : "Group 1");
    EXPECT_EQ(s["subscriptions"].size(), c.area == "subscriptions" ? 0u : 1u);
    const bool progress_known = c.area != "subscriptions" && c.area != "subscription_progress";
    if (!s["subscriptions"].empty()) {
      EXPECT_EQ(s["subscriptions"][0]["daysRemaining"].is_null(), !progress_known);
    }
    EXPECT_EQ(s["connectionReconciliations"].size(), c.area == "api_keys" ? 0u : 1u);
    const bool candidates = c.area != "api_keys" && c.area != "public_settings";
    EXPECT_EQ(s["serverConnections"].size(), candidates ? 1u : 0u);
    EXPECT_EQ(s["unreadAnnouncementCount"], c.area == "announcements" ? 0 : 1);
    EXPECT_EQ(s["connections"].size(), 4u);
    EXPECT_EQ(s["connections"][1]["state"], "ready");
  }
}

TEST(DashboardSnapshotTest, SeveralSourcesFailInTheDocumentedOrder) {
  DashboardFixture f;
  for (const char* route : {"/api/v1/announcements", "/api/v1/settings/public", "/api/v1/keys?page=1&page_size=100",
                            "/api/v1/subscriptions/progress", "/api/v1/subscriptions/active"}) {
    f.t.relay.on("GET", route, {FakeReply::failure(503, "busy")});
  }
  EXPECT_EQ(areas(f.run("get_dashboard_snapshot")),
            (std::vector<std::string>{"subscriptions", "subscription_progress", "api_keys", "public_settings",
                                      "announcements"}));
}

TEST(DashboardSnapshotTest, ProfileGroupsOrSessionFailingFailTheSnapshot) {
  for (const char* route : {"/api/v1/user/profile", "/api/v1/groups/available"}) {
    SCOPED_TRACE(route);
    DashboardFixture f;
    f.t.relay.on("GET", route, {FakeReply::failure(500, "down")});
    EXPECT_EQ(testing::required_failure_of([&] { f.run("get_dashboard_snapshot"); }), "down");
  }
  DashboardFixture f;
  f.t.state->session->remove();
  EXPECT_EQ(testing::required_failure_of([&] { f.run("get_dashboard_snapshot"); }), "登录状态已失效，请重新登录");
}

// All seven sources are asked at once: every request is held until all seven have arrived, which
// requests sent one after another would never reach.
TEST(DashboardSnapshotTest, TheRelaySourcesAreAskedConcurrently) {
  DashboardFixture f;
  f.run("get_dashboard_snapshot");  // the endpoint resolution is cached from here on
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  bool overlapped = true;
  for (const char* route : {"/api/v1/user/profile", "/api/v1/groups/available", "/api/v1/subscriptions/active",
                            "/api/v1/subscriptions/progress", "/api/v1/keys?page=1&page_size=100",
                            "/api/v1/settings/public", "/api/v1/announcements"}) {
    f.t.relay.on("GET", route, [&, route = std::string(route)](const testing::RecordedRequest&) {
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      // Once one request has waited in vain the others need not wait as well.
      if (overlapped && !all_in.wait_for(lock, 10s, [&] { return arrived >= 7; })) overlapped = false;
      if (route.find("keys") != std::string::npos) {
        return FakeReply::data({{"items", Json::array()}, {"total", 0}, {"page", 1}, {"page_size", 100}, {"pages", 1}});
      }
      if (route.find("profile") != std::string::npos) return FakeReply::data(f.profile);
      if (route.find("settings") != std::string::npos) return FakeReply::data(f.public_settings);
      return FakeReply::data(route.find("groups") != std::string::npos ? f.groups : Json::array());
    });
  }
  const Json s = f.run("get_dashboard_snapshot");
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(s["dataIssues"], Json::array());
}

// A `claude` that does not answer its login question until the test lets it: the snapshots' adapters
// ask it, sharing one question among them as the application does.
struct HangingClaude {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int questions = 0;
  std::shared_ptr<SharedProbe> shared = std::make_shared<SharedProbe>();

  ProgramOutput run(const std::vector<std::string>& argv) {
    // Only the first place, the program search path, has a `claude`.
    if (argv.size() < 2 || argv[0] != "claude" || argv[1] != "auth") return ProgramOutput{};
    std::unique_lock lock(mutex);
    ++questions;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return ProgramOutput{};
  }
  bool await_question() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, [&] { return questions > 0; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  // The fixture's tools, with this `claude` behind every adapter.
  DashboardContext context(DashboardFixture& f) {
    AppState& state = *f.t.state;
    ToolAccess tools = state.tools;
    tools.make_adapter = [this, &state](Provider provider) {
      AdapterServices services = keychain_adapter_services(state.keychain);
      services.run_program = [this](const std::vector<std::string>& argv, std::chrono::milliseconds) { return run(argv); };
      services.shared_probe = shared;
      return make_provider_adapter(*state.config_dirs, provider, services);
    };
    return DashboardContext{state.relay(), *state.db, *state.keychain, tools, *state.relay_calls};
  }
};

// While `claude` keeps a snapshot waiting for its login status, a backup or switch of Claude Code can
// take the tool's lock.
TEST(DashboardSnapshotTest, NoSwitchLockIsHeldWhileClaudeIsAsked) {
  DashboardFixture f;
  HangingClaude claude;
  const DashboardContext ctx = claude.context(f);
  auto snapshot = std::async(std::launch::async, [&] { return build_dashboard_snapshot(ctx); });
  ASSERT_TRUE(claude.await_question());
  SwitchLock& lock = f.t.state->switch_lock(Provider::Claude);
  const bool free = lock.try_lock();
  if (free) lock.unlock();
  claude.release();
  EXPECT_TRUE(free);
  EXPECT_EQ(snapshot.get().provider_statuses[1].mode, ProviderRuntimeMode::Unconfigured);
}

// Snapshots that arrive while `claude` is being asked wait for that one answer side by side instead of
// one after another, each asking again.
TEST(DashboardSnapshotTest, ConcurrentSnapshotsShareOneClaudeQuestion) {
  DashboardFixture f;
  f.run("get_dashboard_snapshot");  // the endpoint resolution is cached from here on
  HangingClaude claude;
  const DashboardContext ctx = claude.context(f);
  std::vector<std::future<DashboardSnapshot>> snapshots;
  for (int i = 0; i < 8; ++i) snapshots.push_back(std::async(std::launch::async, [&] { return build_dashboard_snapshot(ctx); }));
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (claude.shared->askers() < 8 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(claude.shared->askers(), 8u);
  claude.release();
  for (auto& snapshot : snapshots) EXPECT_EQ(snapshot.get().provider_statuses[1].mode, ProviderRuntimeMode::Unconfigured);
  std::lock_guard lock(claude.mutex);
  EXPECT_EQ(claude.questions, 1);
}

// A switch that lands while a snapshot reads the tool is not undone by that reading: the snapshot
// reads again and shows, and keeps, what the switch did.
TEST(DashboardSnapshotTest, ASwitchWhileTheToolIsReadIsNotUndone) {
  DashboardFixture f;
  f.keys = Json::array({DashboardFixture::key(12, "Work", 2)});
  f.serve();
  f.store("c2", Provider::Claude, 12, 2);
  HangingClaude claude;
  const DashboardContext ctx = claude.context(f);
  auto snapshot = std::async(std::launch::async, [&] { return build_dashboard_snapshot(ctx); });
  ASSERT_TRUE(claude.await_question());
  auto switched = std::async(std::launch::async, [&] {
    std::scoped_lock lock(f.t.state->switch_lock(Provider::Claude));
    testing::write_file(f.config_dir(Provider::Claude) / "settings.json",
                        Json({{"env", {{"ANTHROPIC_BASE_URL", f.t.relay.base_url()}, {"ANTHROPIC_AUTH_TOKEN", "sk-12"}}}}).dump());
    mark_connection_active(*f.t.state->db, Provider::Claude, "c2", "2026-01-01T00:00:00+00:00");
  });
  EXPECT_EQ(switched.wait_for(60s), std::future_status::ready);
  claude.release();
  switched.wait();
  const DashboardSnapshot s = snapshot.get();
  EXPECT_EQ(s.provider_statuses[1].mode, ProviderRuntimeMode::Zelk);
  EXPECT_EQ(s.provider_statuses[1].active_connection_id, "c2");
  EXPECT_EQ(active_connection_setting(*f.t.state->db, Provider::Claude), "c2");
}

// A `claude` in the home's ~/.local/bin that never answers its login question, found by the
// application's own program runner: each question costs the whole login probe limit and leaves a line
// in a file the test counts. Nothing is on the search path before it in the test session.
struct SilentClaude {
  explicit SilentClaude(const std::filesystem::path& home) : asked(home / "claude-asked") {
    const auto program = home / ".local" / "bin" / "claude";
    testing::write_file(program, "#!/bin/sh\necho asked >> '" + asked.string() + "'\nexec sleep 600\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  size_t questions() const {
    const std::string lines = std::filesystem::exists(asked) ? testing::read_file(asked) : "";
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  }
  // Waits for the first question; false when none came within a minute.
  bool await_question() const {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (questions() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    return questions() > 0;
  }
  std::filesystem::path asked;
};

// A snapshot or a Claude Code backup whose reading of the tool is repeated because its files changed
// meanwhile reads the files again, not the program: a `claude` that never answers costs one login probe
// limit per call, not one per reading.
TEST(DashboardSnapshotTest, AClaudeThatNeverAnswersCostsOneProbeLimitPerCall) {
  const auto limit = AdapterServices{}.login_probe_limit;
  for (const std::string command : {"get_dashboard_snapshot", "create_config_backup"}) {
    SCOPED_TRACE(command);
    DashboardFixture f;
    f.run("get_dashboard_snapshot");  // the endpoint resolution is cached from here on
    SilentClaude claude(f.t.state->config_dirs->home());
    const auto started = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] {
      return f.run(command, command == "create_config_backup" ? Json{{"provider", "claude"}} : Json::object());
    });
    ASSERT_TRUE(claude.await_question());
    testing::write_file(f.config_dir(Provider::Claude) / "settings.json", R"({"theme":"dark"})");
    const Json answer = call.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(claude.questions(), 1u);
    EXPECT_LT(took, 2 * limit);
    if (command == "create_config_backup") {
      EXPECT_EQ(answer["connectionName"], "未配置");
    }
  }
}

// Snapshots built side by side all finish, also when the pool that lends them threads has only one.
TEST(DashboardSnapshotTest, ConcurrentSnapshotsFinishWithAOneThreadPool) {
  DashboardFixture f(20ms);
  f.t.state->relay_calls = std::make_shared<ThreadPool>("relay", 1);
  f.run("get_dashboard_snapshot");
  std::vector<std::future<Json>> runs;
  for (int i = 0; i < 6; ++i) runs.push_back(std::async(std::launch::async, [&] { return f.run("get_dashboard_snapshot"); }));
  for (auto& run : runs) {
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(run.get()["account"]["id"], 7);
  }
}

// The tool's active setting follows its live configuration; stored states follow it too.
TEST(DashboardSnapshotTest, ActiveSettingFollowsTheLiveConfiguration) {
  struct Case {
    std::string config;  // Codex config.toml; empty: no file
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "unconfigured:codex"},
      {"model_provider = \"other\"\n", "external:codex"},
      {"model_provider = [\n", "invalid:codex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DashboardFixture f;
    f.keys = Json::array({DashboardFixture::key(11, "Work", 1)});
    f.serve();
    f.store("c1", Provider::Codex, 11, 1);
    mark_connection_active(*f.t.state->db, Provider::Codex, "c1", "2026-01-01T00:00:00+00:00");
    if (!c.config.empty()) testing::write_file(f.config_dir(Provider::Codex) / "config.toml", c.config);

    const Json s = f.run("get_dashboard_snapshot");
    EXPECT_EQ(active_connection_setting(*f.t.state->db, Provider::Codex), c.expected);
    EXPECT_EQ(load_connection(*f.t.state->db, "c1")->state, ConnectionState::Ready);
    EXPECT_EQ((*find_by(s["connections"], "id", "c1"))["state"], "ready");
    EXPECT_EQ(active_connection_setting(*f.t.state->db, Provider::Claude), "unconfigured:claude");
  }
}

// A Codex configuration that is a pipe, a device or a huge file: the snapshot answers at once and
// shows the tool as invalid, with the reason naming the file.
TEST(DashboardSnapshotTest, AToolFileThatIsNotRegularOrIsHugeShowsAsInvalidAtOnce) {
  DashboardFixture f;
  f.keys = Json::array({DashboardFixture::key(11, "Work", 1)});
  f.serve();
  const auto config = f.config_dir(Provider::Codex) / "config.toml";
  for (testing::HostileFile kind : testing::kHostileFiles) {
    SCOPED_TRACE(testing::hostile_file_name(kind));
    testing::make_hostile_file(kind, config);
    Json s;
    testing::run_promptly([&] { s = f.run("get_dashboard_snapshot"); });
    const Json* codex = find_by(s["providerStatuses"], "provider", "codex");
    ASSERT_NE(codex, nullptr);
    EXPECT_EQ((*codex)["mode"], "invalid");
    EXPECT_TRUE((*codex)["detail"].get<std::string>().starts_with("无法读取 Codex 配置：" + config.string() + " "))
        << (*codex)["detail"];
  }
}

TEST(DashboardSnapshotTest, ServiceOwnedConnectionsFollowTheirKey) {
  DashboardFixture f;
  f.groups.push_back(DashboardFixture::group(4, "GPT Pro", "openai", "paused"));
  f.keys = Json::array({DashboardFixture::key(11, "Orvane · Renamed", 4), DashboardFixture::key(12, "Other", 4),
                        DashboardFixture::key(13, "Gem", 1)});
  f.public_settings = {{"api_base_url", " https://api.example.test/ "}};
  f.serve();
  f.store("server", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Old");
  f.store("desktop", Provider::Codex, 12, 1, RemoteKeyOwnership::Desktop, "Other");
  f.store("wrong-tool", Provider::Gemini, 13, 2, RemoteKeyOwnership::Server, "Gem");  // group 1 is not for Gemini
  f.t.keychain->set_password("connection:server", "sk-stale");

  f.run("get_dashboard_snapshot");
  const ConnectionRecord server = *load_connection(*f.t.state->db, "server");
  EXPECT_EQ(server.name, "Renamed");
  EXPECT_EQ(server.group_id, 4);
  EXPECT_EQ(server.group_name, "GPT Pro");
  EXPECT_EQ(server.group_platform, "openai");
  EXPECT_EQ(server.api_endpoint, "https://api.example.test");
  EXPECT_EQ(f.t.keychain->stored("connection:server"), "sk-11");
  const ConnectionRecord desktop = *load_connection(*f.t.state->db, "desktop");
  EXPECT_EQ(desktop.group_id, 1);
  EXPECT_EQ(desktop.api_endpoint, "https://api.example.test");  // the endpoint refresh still applies
  EXPECT_EQ(load_connection(*f.t.state->db, "wrong-tool")->group_id, 2);
}

// A row with a kind, state, provider or key ownership that this version does not know (a newer
// version's row, a hand edit) next to a normal one: the snapshot is built, the row is listed with its
// text and nothing of it changes (name, group, endpoint, keychain copy), while the normal row still
// follows its key. A provider no tool has is listed after the three tools.
TEST(DashboardSnapshotTest, ARowWithATextThisVersionDoesNotKnowIsListedAndLeftAsStored) {
  struct Case {
    std::string sql;  // run on the stored row "future"
    std::string key;  // of the listed record
    std::string text;
    std::vector<std::string> order;
  };
  const std::vector<std::string> among_codex = {"official:codex", "future", "normal", "official:claude",
                                                "official:gemini"};
  const std::vector<Case> cases = {
      {"kind = 'future-kind'", "kind", "future-kind", among_codex},
      {"state = 'suspended-v9'", "state", "suspended-v9", among_codex},
      {"provider = 'cursor'", "provider", "cursor",
       {"official:codex", "normal", "official:claude", "official:gemini", "future"}},
      {"remote_key_ownership = 'shared-v2'", "remoteKeyOwnership", "shared-v2", among_codex},
  };
  for (const Case& c : cases) {
    DashboardFixture f;
    f.groups.push_back(DashboardFixture::group(4, "GPT Pro", "openai"));
    f.keys = Json::array({DashboardFixture::key(11, "Renamed", 4), DashboardFixture::key(12, "Renamed too", 4)});
    f.public_settings = {{"api_base_url", "https://api.example.test"}};
    f.serve();
    f.store("normal", Provider::Codex, 12, 1, RemoteKeyOwnership::Server, "Old");
    f.store("future", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Old");
    f.t.state->db->lock_database().execute_batch("UPDATE connections SET " + c.sql + " WHERE id = 'future'");
    f.t.keychain->set_password("connection:future", "sk-stale");
    const std::string row = f.stored_row("future");

    const Json s = f.run("get_dashboard_snapshot");
    EXPECT_EQ(f.stored_row("future"), row) << c.sql;
    EXPECT_EQ(f.t.keychain->stored("connection:future"), "sk-stale") << c.sql;
    EXPECT_EQ(load_connection(*f.t.state->db, "normal")->name, "Renamed too") << c.sql;
    EXPECT_EQ(ids(s["connections"]), c.order) << c.sql;
    const Json* listed = find_by(s["connections"], "id", "future");
    ASSERT_NE(listed, nullptr) << c.sql;
    EXPECT_EQ((*listed)[c.key], c.text);
    EXPECT_EQ(find_by(s["connectionReconciliations"], "connectionId", "future"), nullptr) << c.sql;
    EXPECT_EQ(s["dataIssues"], Json::array()) << c.sql;
  }
}

// A backup row whose tool a newer version added no longer fails the whole snapshot: it is listed in
// its place with its stored text, beside the backups of the known tools.
TEST(DashboardSnapshotTest, ABackupOfAToolThisVersionDoesNotKnowIsListedWithItsText) {
  DashboardFixture f;
  f.t.state->db->lock_database().execute_batch(
      "INSERT INTO backups VALUES ('b-new', 'future_tool', NULL, 'Future', '2026-02-01T00:00:00+00:00', 2, '/x/b-new');"
      "INSERT INTO backups VALUES ('b-old', 'codex', NULL, 'Old', '2026-01-01T00:00:00+00:00', 1, '/x/b-old')");
  const Json s = f.run("get_dashboard_snapshot");
  EXPECT_EQ(ids(s["backups"]), (std::vector<std::string>{"b-new", "b-old"}));
  EXPECT_EQ(s["backups"][0]["provider"], "future_tool");
  EXPECT_EQ(s["backups"][0]["connectionName"], "Future");
  EXPECT_EQ(s["backups"][1]["provider"], "codex");
  EXPECT_EQ(s["dataIssues"], Json::array());
}

// Settings and rows holding values this version cannot read (blobs here, as a newer version or a damaged
// file may leave them) stop no snapshot: the settings read as unset and are neither repaired nor
// refreshed, the rows are left out of the lists and kept, and the overview says so.
TEST(DashboardSnapshotTest, ValuesThisVersionCannotReadStopNoSnapshotAndStayAsStored) {
  DashboardFixture f;
  f.keys = Json::array({DashboardFixture::key(11, "Work", 1)});
  f.serve();
  f.store("c1", Provider::Codex, 11, 1);
  f.store("c2", Provider::Codex, 11, 1);
  Database& db = *f.t.state->db;
  db.lock_database().execute_batch(R"sql(
    INSERT INTO app_settings VALUES ('active:claude', x'01'), ('activated_at:codex', x'02'),
      ('official_baseline:gemini', x'03'), ('tray_quota:source', x'04'), ('desktop_endpoint:url', x'05'),
      ('desktop_endpoint:checked_at', x'06');
    UPDATE connections SET model = x'07' WHERE id = 'c2';
    INSERT INTO backups VALUES ('b1', 'codex', NULL, 'c', '2026-01-01T00:00:00+00:00', 1, x'08');
  )sql");
  const auto blobs = [&] {
    DatabaseLock lock = db.lock_database();
    Statement rows = lock.prepare(
        "SELECT quote(key) || quote(value) FROM app_settings WHERE typeof(value) = 'blob' UNION ALL "
        "SELECT quote(id) || quote(model) FROM connections WHERE typeof(model) = 'blob' UNION ALL "
        "SELECT quote(id) || quote(path) FROM backups WHERE typeof(path) = 'blob'");
    std::string out;
    while (rows.step()) out += rows.converted_text(0) + "\n";
    return out;
  };
  const std::string stored = blobs();
  ASSERT_EQ(std::count(stored.begin(), stored.end(), '\n'), 8);

  const Json s = f.run("get_dashboard_snapshot");
  EXPECT_EQ(blobs(), stored);
  EXPECT_EQ(s["dataIssues"],
            Json::array({{{"area", "local_records"}, {"message", "本机有 1 条连接记录本版本无法读取，已原样保留，未在连接列表中显示"}},
                         {{"area", "local_records"},
                          {"message", "本机有 1 条配置备份记录本版本无法读取，已原样保留，未在备份列表中显示"}}}));
  EXPECT_EQ(ids(s["connections"]), (std::vector<std::string>{"official:codex", "c1", "official:claude", "official:gemini"}));
  EXPECT_EQ(s["backups"], Json::array());
  EXPECT_EQ(s["providerStatuses"][1]["mode"], "unconfigured");
  EXPECT_EQ(f.run("get_tray_quota_source"), "codex");
}

TEST(DashboardSnapshotTest, AKeychainFailureWhileFollowingStopsThatStepOnly) {
  DashboardFixture f;
  f.keys = Json::array({DashboardFixture::key(11, "Renamed", 1)});
  f.serve();
  f.store("server", Provider::Codex, 11, 1, RemoteKeyOwnership::Server, "Old");
  f.t.keychain->fail_writes = "locked";

  const Json s = f.run("get_dashboard_snapshot");
  ASSERT_EQ(areas(s), std::vector<std::string>{"server_connections"});
  EXPECT_EQ(s["dataIssues"][0]["message"], "服务器连接同步失败：无法保存连接密钥：locked");
  EXPECT_EQ(load_connection(*f.t.state->db, "server")->name, "Old");
  EXPECT_EQ((*find_by(s["connectionReconciliations"], "connectionId", "server"))["status"], "name_changed");
}

// Each finding of the reconciliation; the snapshot's copy shows "error", the stored row keeps its state.
TEST(DashboardSnapshotTest, ReconciliationFindings) {
  struct Case {
    std::string status;
    ConnectionRecord connection;  // id, provider, key id, group id, ownership, name
    Json key;                     // null: no such key on the service
    std::string message;
  };
  auto connection = [](Provider provider, std::optional<int64_t> key_id, int64_t group, RemoteKeyOwnership ownership,
                       std::string name) {
    ConnectionRecord r;
    r.provider = provider;
    r.remote_api_key_id = key_id;
    r.group_id = group;
    r.remote_key_ownership = ownership;
    r.name = std::move(name);
    return r;
  };
  Json in_paused_group = DashboardFixture::key(11, "Work", 1);
  in_paused_group["group"] = DashboardFixture::group(1, "GPT", "openai", "paused");
  const auto S = RemoteKeyOwnership::Server;
  const auto D = RemoteKeyOwnership::Desktop;
  const auto E = RemoteKeyOwnership::External;
  const std::vector<Case> cases = {
      {"ok", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Work", 1), "远端 API Key 已复核"},
      {"unmanaged", connection(Provider::Codex, std::nullopt, 1, S, "Work"), nullptr, "连接没有可复核的远端 API Key 标识"},
      {"deleted", connection(Provider::Codex, 11, 1, S, "Work"), nullptr, "远端 API Key 已被删除"},
      {"disabled", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Work", 1, "disabled"),
       "远端 API Key 状态为 disabled"},
      {"group_changed", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Work", 2),
       "远端 API Key 的 Group 已在网页中变更，本机记录未自动覆盖"},
      {"group_changed", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Work", std::nullopt),
       "远端 API Key 的 Group 已在网页中变更，本机记录未自动覆盖"},
      {"group_disabled", connection(Provider::Codex, 11, 5, S, "Work"), DashboardFixture::key(11, "Work", 5),
       "远端 API Key 所属 Group 已停用"},
      {"group_disabled", connection(Provider::Codex, 11, 1, E, "Work"), in_paused_group, "远端 API Key 所属 Group 已停用"},
      {"provider_incompatible", connection(Provider::Codex, 11, 2, S, "Work"), DashboardFixture::key(11, "Work", 2),
       "远端 API Key 所属 Group 已不再兼容当前 Provider"},
      {"name_changed", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Renamed", 1),
       "远端 API Key 名称已在网页中变更，本机记录未自动覆盖"},
      {"name_changed", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Orvane · Renamed", 1),
       "远端 API Key 名称已在网页中变更，本机记录未自动覆盖"},
      // The name the program itself gives a connection on such a key.
      {"ok", connection(Provider::Codex, 11, 1, S, "Work"), DashboardFixture::key(11, "Zelk Desktop · Work", 1),
       "远端 API Key 已复核"},
      {"ok", connection(Provider::Codex, 11, 1, D, "Work"), DashboardFixture::key(11, "Zelk Desktop · Work", 1),
       "远端 API Key 已复核"},
      {"name_changed", connection(Provider::Codex, 11, 1, D, "Work"), DashboardFixture::key(11, "Work", 1),
       "远端 API Key 名称已在网页中变更，本机记录未自动覆盖"},
      {"ok", connection(Provider::Codex, 11, 1, E, "Work"), DashboardFixture::key(11, "Anything", 1), "远端 API Key 已复核"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + " " + c.key.dump());
    DashboardFixture f;
    f.groups.push_back(DashboardFixture::group(5, "Old", "openai", "disabled"));
    f.keys = c.key.is_null() ? Json::array() : Json::array({c.key});
    f.public_settings = {{"api_base_url", nullptr}};
    f.serve();
    // The service-owned follow-up must not mask the finding: it needs settings and the key, so the
    // settings fail for the rows that it would otherwise rewrite.
    if (c.connection.remote_key_ownership == S) f.t.relay.on("GET", "/api/v1/settings/public", {FakeReply::failure(500, "x")});
    f.store("c1", c.connection.provider, c.connection.remote_api_key_id, *c.connection.group_id,
            c.connection.remote_key_ownership, c.connection.name);

    const Json s = f.run("get_dashboard_snapshot");
    EXPECT_EQ(s["connectionReconciliations"],
              Json::array({{{"connectionId", "c1"}, {"status", c.status}, {"message", c.message}}}));
    EXPECT_EQ((*find_by(s["connections"], "id", "c1"))["state"], c.status == "ok" ? "ready" : "error");
    EXPECT_EQ(load_connection(*f.t.state->db, "c1")->state, ConnectionState::Ready);
  }
}

TEST(DashboardSnapshotTest, OfficialConnectionsShowLoginOrBaseline) {
  DashboardFixture f;
  f.t.state->db->upsert_app_setting("official_baseline:gemini", "b1");
  f.t.state->db->upsert_app_setting("activated_at:gemini", "2026-01-01T00:00:00+00:00");
  const Json s = f.run("get_dashboard_snapshot");
  const Json& claude = *find_by(s["connections"], "id", "official:claude");
  EXPECT_EQ(claude["state"], "error");
  EXPECT_EQ(claude["officialAccountDetected"], false);
  EXPECT_EQ(claude["name"], "Claude Official");
  EXPECT_EQ(claude["groupName"], "Claude 官方账号");
  EXPECT_EQ(claude["kind"], "official");
  EXPECT_EQ(claude["remoteKeyOwnership"], "external");
  const Json& gemini = *find_by(s["connections"], "id", "official:gemini");
  EXPECT_EQ(gemini["state"], "ready");
  EXPECT_EQ(gemini["officialAccountDetected"], true);
  EXPECT_EQ(gemini["lastActivatedAt"], "2026-01-01T00:00:00+00:00");
}

TEST(DashboardSnapshotTest, CandidatesSkipKeysInUseAndUnusableOnes) {
  DashboardFixture f;
  f.groups.push_back(DashboardFixture::group(4, "Paused", "openai", "paused"));
  f.keys = Json::array({DashboardFixture::key(11, "b", 1), DashboardFixture::key(12, "A", 1),
                        DashboardFixture::key(13, "off", 1, "disabled"), DashboardFixture::key(14, "nogroup", std::nullopt),
                        DashboardFixture::key(15, "paused", 4), DashboardFixture::key(16, "anti", 3)});
  f.serve();
  f.store("c1", Provider::Claude, 16, 3);
  const Json s = f.run("get_dashboard_snapshot");
  EXPECT_EQ(ids(s["serverConnections"]),
            (std::vector<std::string>{"server:12:codex", "server:11:codex", "server:16:gemini"}));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A key enabled from the server's list: the next snapshot shows the connection it made as the tool's
// current one, with nothing to reconcile, whatever the tool.
TEST(DashboardSnapshotTest, AConnectionEnabledFromTheServerIsCurrentInTheNextSnapshot) {
  struct Case {
    Provider provider;
    int64_t group_id;
    std::string key_name;
  };
  const Case cases[] = {
      {Provider::Codex, 1, "Work"},
      {Provider::Claude, 2, "Zelk Desktop · Work"},
      {Provider::Gemini, 3, "Work"},
      {Provider::Gemini, 3, "Orvane · Work"},
  };
  for (const Case& c : cases) {
    const std::string tool(provider_text(c.provider));
    SCOPED_TRACE(tool + " " + c.key_name);
    DashboardFixture f;
    const Json key = DashboardFixture::key(12, c.key_name, c.group_id);
    f.keys = Json::array({key});
    f.serve();
    f.route("GET", "/api/v1/keys/12", {FakeReply::data(key)});
    f.run("enable_server_connection", {{"candidateId", "server:12:" + tool}});

    const Json s = f.run("get_dashboard_snapshot");
    const std::string id = "server-12-" + tool;
    const Json* connection = find_by(s["connections"], "id", id);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ((*connection)["state"], "active");
    const Json* status = find_by(s["providerStatuses"], "provider", tool);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ((*status)["activeConnectionId"], id);
    const Json* reconciliation = find_by(s["connectionReconciliations"], "connectionId", id);
    ASSERT_NE(reconciliation, nullptr);
    EXPECT_EQ((*reconciliation)["status"], "ok");
    EXPECT_EQ(find_by(s["serverConnections"], "id", "server:12:" + tool), nullptr);  // no longer offered
    EXPECT_EQ(s["dataIssues"], Json::array());
  }
}

}  // namespace
}  // namespace orvane
