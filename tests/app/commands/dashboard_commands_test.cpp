/*
 * Tests the dashboard commands that answer with a snapshot: the menu-bar display, spending a
 * subscription reset card, and setting a tool's configuration directory. TrayRecordingShell stands
 * in for the shell and records every TrayDisplay the commands apply, or throws when fail is set,
 * so a tray failure can be shown to fail the command. The reset-card tests read the relay's
 * request log to check retries and whether a fresh snapshot was fetched. The directory tests check
 * the stored app setting and the in-memory ConfigDirectories together, both when a path is
 * accepted and when it is refused.
 */
#include "app/commands/dashboard_commands.h"

#include <gtest/gtest.h>

#include "app/shell_services.h"
#include "base/app_error.h"
#include "app/tray_display.h"
#include "configuration/config_directories.h"
#include "local_state/database.h"
#include "support/dashboard_fixture.h"
#include "support/failure_text.h"

namespace orvane {
namespace {

using testing::DashboardFixture;
using testing::FakeReply;
using testing::required_failure_of;

// Keeps what the commands hand to the menu-bar item; everything else a shell does is not asked for here.
class TrayRecordingShell : public ShellServices {
 public:
  // One entry per apply_tray call, in call order.
  std::vector<TrayDisplay> displays;
  bool fail = false;
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  void show_main_window() override {}
  void hide_window(std::string_view) override {}
  bool open_url(std::string_view) override { return false; }
  bool request_restart() override { return false; }
  void request_quit() override {}
  void apply_tray(const TrayDisplay& display) override {
    // Throwing here shows the command reports the menu-bar failure instead of ignoring it.
    if (fail) throw message_error("tray gone");
    displays.push_back(display);
  }
};

TEST(DashboardSnapshotCommandTest, EverySnapshotRebuildsTheMenuBarItemFromTheChosenSource) {
  DashboardFixture f;
  f.subscriptions = Json::array({{{"id", 5}, {"group_id", 1}, {"status", "active"}},
                                 {{"id", 6}, {"group_id", 2}, {"status", "active"}}});
  f.progress = Json::array({
      {{"subscription_id", 5}, {"group_name", "GPT"}, {"daily", {{"used", 1}, {"percentage", 12.5}}}},
      {{"subscription_id", 6}, {"group_name", "Claude"}, {"weekly", {{"used", 7}, {"percentage", 70}}}},
  });
  f.serve();
  TrayRecordingShell shell;
  f.t.state->shell = &shell;

  // Both the snapshot and the source change apply a display, so two are recorded.
  f.run("get_dashboard_snapshot");
  f.run("set_tray_quota_source", {{"source", "claude"}});
  ASSERT_EQ(shell.displays.size(), 2u);
  // The title shows the remaining share: 100 − 12.5 = 87.5 appears as 88% for GPT, and 100 − 70 =
  // 30% for Claude once that source is chosen.
  EXPECT_EQ(shell.displays[0].title, "88%");
  EXPECT_EQ(shell.displays[0].tooltip, "GPT · 剩余 88%");
  EXPECT_EQ(shell.displays[1].title, "30%");
  EXPECT_EQ(shell.displays[1].tooltip, "Claude · 剩余 30%");
}

TEST(DashboardSnapshotCommandTest, TheMenuBarItemSeesTheFinishedSnapshotAndItsFailureFailsTheCommand) {
  DashboardFixture f;
  TrayRecordingShell shell;
  f.t.state->shell = &shell;
  f.run("get_dashboard_snapshot");
  ASSERT_EQ(shell.displays.size(), 1u);
  // The three official connections of the finished snapshot give one submenu per tool.
  std::vector<std::string> ids;
  // The menu is taken from the snapshot the command finished building.
  for (const TrayMenuItem& item : shell.displays[0].menu) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"show", "open_web", "", "provider:codex", "provider:claude",
                                           "provider:gemini", "", "refresh", "quit"}));
  shell.fail = true;
  EXPECT_EQ(required_failure_of([&] { f.run("get_dashboard_snapshot"); }), "tray gone");
}

constexpr const char* kResetPath = "/api/v1/subscriptions/42/use-reset-card";

TEST(ResetCardCommandTest, ARetriedSpendAnswersWithAFreshSnapshot) {
  DashboardFixture f;
  const Json subscription = {{"id", 42}, {"group_id", 1}, {"status", "active"}};
  // The first reply fails with 503 and the second succeeds, so the spend is sent twice.
  f.t.relay.on("POST", kResetPath, {FakeReply::failure(503, "busy"), FakeReply::data(subscription)});
  const Json snapshot = f.run("use_subscription_reset_card", {{"subscriptionId", 42}});
  EXPECT_EQ(snapshot["account"]["id"], 7);
  const auto writes = f.t.relay.requests_to("POST", kResetPath);
  ASSERT_EQ(writes.size(), 2u);
  // Both attempts carry the same idempotency key, so the service can treat the retry as the same
  // spend.
  EXPECT_EQ(writes[0].header("idempotency-key"), writes[1].header("idempotency-key"));
  EXPECT_EQ(f.t.relay.count("GET", "/api/v1/user/profile"), 1u);
}

TEST(ResetCardCommandTest, ANullAnswerFailsAlthoughTheCardIsSpent) {
  DashboardFixture f;
  f.t.relay.on("POST", kResetPath, {FakeReply::data(nullptr)});
  // A null body fails as a format error, with no retry and no snapshot fetched afterwards.
  EXPECT_EQ(required_failure_of([&] { f.run("use_subscription_reset_card", {{"subscriptionId", 42}}); }).rfind("配置格式错误：", 0),
            0u);
  EXPECT_EQ(f.t.relay.count("POST", kResetPath), 1u);
  EXPECT_EQ(f.t.relay.count("GET", "/api/v1/user/profile"), 0u);

  // Subscription id 0 is refused before any request is made.
  EXPECT_EQ(required_failure_of([&] { f.run("use_subscription_reset_card", {{"subscriptionId", 0}}); }), "订阅标识无效");
  EXPECT_EQ(f.t.relay.count("POST", "/api/v1/subscriptions/0/use-reset-card"), 0u);
}

Json set_dir(std::string provider, Json path) { return {{"input", {{"provider", std::move(provider)}, {"path", std::move(path)}}}}; }

TEST(SetConfigDirectoryCommandTest, StoresTheTrimmedDirectoryAndAnswersWithTheSnapshot) {
  DashboardFixture f;
  // The directory does not exist yet; it is stored anyway.
  const std::string dir = (f.t.dir / "not-yet" / "codex").string();
  // The surrounding spaces are trimmed before the path is stored in the setting and in the
  // in-memory directories.
  const Json snapshot = f.run("set_config_directory", set_dir("codex", "  " + dir + " "));
  EXPECT_EQ(f.t.state->db->get_app_setting("config_dir:codex"), dir);
  EXPECT_EQ(f.t.state->config_dirs->custom(Provider::Codex), dir);
  EXPECT_EQ(snapshot["providerStatuses"][0]["provider"], "codex");
  EXPECT_NE(snapshot["providerStatuses"][0]["configPath"].get<std::string>().find("not-yet"), std::string::npos);

  // A blank or null path clears the custom directory; the loop sets it again so that each blank
  // value starts from a stored one.
  for (const Json& blank : {Json("   "), Json(nullptr)}) {
    f.run("set_config_directory", set_dir("codex", blank));
    EXPECT_FALSE(f.t.state->db->get_app_setting("config_dir:codex"));
    EXPECT_FALSE(f.t.state->config_dirs->custom(Provider::Codex));
    EXPECT_NE(f.run("get_config_directories")[0]["source"], "custom");
    f.run("set_config_directory", set_dir("codex", dir));
  }
}

TEST(SetConfigDirectoryCommandTest, RefusesWithoutStoringAnything) {
  DashboardFixture f;
  const std::string kept = f.config_dir(Provider::Claude).string();
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/tmp/a/../b", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {"/", "自定义配置目录不能是磁盘根目录或包含 '..'"},
      {"~/claude", "自定义配置目录必须使用绝对路径"},
  };
  // Each refused path leaves the database setting unset and the in-memory directory as it was.
  for (const Case& c : cases) {
    EXPECT_EQ(required_failure_of([&] { f.run("set_config_directory", set_dir("claude", c.path)); }), c.error) << c.path;
    EXPECT_FALSE(f.t.state->db->get_app_setting("config_dir:claude"));
    EXPECT_EQ(f.t.state->config_dirs->custom(Provider::Claude), kept);
  }
  // A refusal answers without building a snapshot.
  EXPECT_EQ(f.t.relay.count("GET", "/api/v1/user/profile"), 0u);
}

}  // namespace
}  // namespace orvane
