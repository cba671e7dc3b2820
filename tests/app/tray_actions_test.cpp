#include "app/tray_actions.h"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "dashboard/dashboard_snapshot.h"
#include "local_state/database.h"
#include "support/temp_dir.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

// Records what the actions ask of the shell, in order.
class RecordingShell : public ShellServices {
 public:
  std::vector<std::string> calls;
  std::vector<TrayDisplay> displays;

  void emit(std::string_view event, const Json& payload) override {
    calls.push_back(fmt::format("emit {} {}", event, payload.dump()));
  }
  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    calls.push_back(fmt::format("emit_to {} {} {}", window, event, payload.dump()));
  }
  void show_main_window() override { calls.push_back("show_main_window"); }
  void hide_window(std::string_view window) override { calls.push_back(fmt::format("hide {}", window)); }
  bool open_url(std::string_view url) override {
    calls.push_back(fmt::format("open {}", url));
    return true;
  }
  bool request_restart() override { return true; }
  void request_quit() override { calls.push_back("quit"); }
  void apply_tray(const TrayDisplay& display) override { displays.push_back(display); }
};

class TrayActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.db = Database::open(dir_ / "zelk-desktop.sqlite3");
    state_.shell = &shell_;
  }

  // Runs spawned work at once, so each test sees its effects in order.
  void choose(std::string_view id) {
    handle_tray_menu_event(state_, shell_, [this](std::function<void()> job) {
      ++spawned_;
      job();
    }, id);
  }

  testing::TempDir dir_;
  AppState state_;
  RecordingShell shell_;
  int spawned_ = 0;
};

TEST_F(TrayActionsTest, MenuEntriesDoWhatTheirIdsSay) {
  choose("show");
  choose("refresh");
  choose("provider:codex");
  choose("signed_out");
  choose("quit");
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"show_main_window", "show_main_window", "emit zelk://refresh null",
                                                    "quit"}));
  EXPECT_EQ(spawned_, 0);
}

TEST_F(TrayActionsTest, SwitchIsRefusedWhileAnUpdateIsRequired) {
  state_.update_required = true;
  choose("switch:conn-1");
  EXPECT_EQ(spawned_, 1);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"show_main_window",
                                                    "emit zelk://operation-error \"当前版本必须更新后才能继续使用\""}));
}

TEST_F(TrayActionsTest, OpenWebWhileSignedOutReportsTheSignInText) {
  state_.session = std::make_shared<SessionStore>(nullptr, std::nullopt, false);
  choose("open_web");
  EXPECT_EQ(spawned_, 1);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"show_main_window", "emit zelk://operation-error \"请先登录账号\""}));
}

TEST_F(TrayActionsTest, RefreshUsesTheStoredSourceAndFallsBackToCodex) {
  DashboardSnapshot snapshot;
  RemoteGroup codex_group;
  codex_group.id = 1;
  codex_group.platform = "openai";
  RemoteGroup gemini_group;
  gemini_group.id = 2;
  gemini_group.platform = "gemini";
  snapshot.groups = {codex_group, gemini_group};
  SubscriptionProgress codex;
  codex.group_id = 1;
  codex.group_name = "Codex plan";
  codex.daily = SubscriptionWindow{0, std::nullopt, 30, std::nullopt};
  SubscriptionProgress gemini = codex;
  gemini.group_id = 2;
  gemini.group_name = "Gemini plan";
  gemini.daily->percentage = 75;
  snapshot.subscriptions = {codex, gemini};

  refresh_tray(state_, snapshot);
  state_.db->upsert_app_setting(kTrayQuotaSourceSetting, "gemini");
  refresh_tray(state_, snapshot);
  state_.db->upsert_app_setting(kTrayQuotaSourceSetting, "Gemini");
  refresh_tray(state_, snapshot);
  ASSERT_EQ(shell_.displays.size(), 3u);
  EXPECT_EQ(shell_.displays[0].tooltip, "Codex plan · 剩余 70%");
  EXPECT_EQ(shell_.displays[1].tooltip, "Gemini plan · 剩余 25%");
  EXPECT_EQ(shell_.displays[2].title, "70%");
}

}  // namespace
}  // namespace orvane
