/*
 * Drives the tray menu handler and the tray refresh against a recording shell, and checks what
 * reaches that shell: which windows are shown, which events are emitted with what payload, and
 * what the crash log holds when a spawned menu task fails. Menu events go through
 * handle_tray_menu_event with a spawner that runs each job at once and counts it, so a test can
 * tell which entries hand work off and still see that work's effects in order. refresh_tray
 * reaches the shell through the pointer SetUp stores in the app state, and reads its quota source
 * from the database opened there.
 */
#include "app/tray_actions.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands/dashboard_context.h"
#include "app/shell_services.h"
#include "app/tray_display.h"
#include "dashboard/dashboard_snapshot.h"
#include "local_state/database.h"
#include "support/dashboard_fixture.h"
#include "support/temp_dir.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

// Records what the actions ask of the shell, in order.
class RecordingShell : public ShellServices {
 public:
  // Each shell request as one text line, so a whole sequence compares in a single expectation;
  // payloads are serialised with dump().
  std::vector<std::string> calls;
  // Displays handed to apply_tray, kept apart from calls so the refresh test can inspect each
  // tooltip and title.
  std::vector<TrayDisplay> displays;
  // When set, open_url throws a library's error with this text.
  std::optional<std::string> open_url_throws;

  void emit(std::string_view event, const Json& payload) override {
    calls.push_back(fmt::format("emit {} {}", event, payload.dump()));
  }
  void emit_to(std::string_view window, std::string_view event, const Json& payload) override {
    calls.push_back(fmt::format("emit_to {} {} {}", window, event, payload.dump()));
  }
  void show_main_window() override { calls.push_back("show_main_window"); }
  void hide_window(std::string_view window) override { calls.push_back(fmt::format("hide {}", window)); }
  bool open_url(std::string_view url) override {
    // Throws before recording, so a failing open leaves no open line in calls.
    if (open_url_throws) throw std::runtime_error(*open_url_throws);
    calls.push_back(fmt::format("open {}", url));
    return true;
  }
  // Not recorded, so no expected call sequence contains a restart line.
  bool request_restart() override { return true; }
  void request_quit() override { calls.push_back("quit"); }
  void apply_tray(const TrayDisplay& display) override { displays.push_back(display); }
};

class TrayActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real database in the temporary directory, which holds the quota-source setting that the
    // refresh test stores.
    state_.db = Database::open(dir_ / "zelk-desktop.sqlite3");
    // refresh_tray finds the shell through this pointer rather than through an argument.
    state_.shell = &shell_;
  }

  // Runs spawned work at once, so each test sees its effects in order.
  void choose(std::string_view id) {
    handle_tray_menu_event(state_, shell_, [this](std::function<void()> job) {
      ++spawned_;
      job();
    }, id);
  }

  // Declared before state_, so the app state and its database are destroyed before the temporary
  // directory is.
  testing::TempDir dir_;
  AppState state_;
  RecordingShell shell_;
  // Jobs handed to the spawner; zero means the entry acted without spawning anything.
  int spawned_ = 0;
};

TEST_F(TrayActionsTest, MenuEntriesDoWhatTheirIdsSay) {
  // refresh shows the main window and then emits the refresh event with a null payload. The
  // provider:codex submenu heading and the signed_out hint add nothing.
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
  // The switch job still spawns, but it ends with the main window shown and an operation-error
  // event instead of a switch.
  state_.update_required = true;
  choose("switch:conn-1");
  EXPECT_EQ(spawned_, 1);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"show_main_window",
                                                    "emit zelk://operation-error \"当前版本必须更新后才能继续使用\""}));
}

TEST_F(TrayActionsTest, OpenWebWhileSignedOutReportsTheSignInText) {
  // A session store with no persisted session stands for being signed out.
  state_.session = std::make_shared<SessionStore>(nullptr, std::nullopt, false);
  choose("open_web");
  EXPECT_EQ(spawned_, 1);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"show_main_window", "emit zelk://operation-error \"请先登录账号\""}));
}

// What a menu task that failed on something other than the program's own errors leaves: the page is
// told to look at the crash log, which has one line naming where the task was handed over, and neither
// holds the failure's own text, which may carry a key or a path.
void expect_logged_without_its_text(const RecordingShell& shell, const std::filesystem::path& data_dir) {
  EXPECT_EQ(shell.calls, (std::vector<std::string>{
                             "show_main_window", "emit zelk://operation-error \"菜单栏操作发生内部错误，已记录到崩溃日志\""}));
  const std::string log = testing::read_file(data_dir / "logs" / "crash.log");
  EXPECT_NE(log.find(" panic captured; thread="), std::string::npos) << log;
  EXPECT_NE(log.find("; location=src/app/tray_actions.cpp:"), std::string::npos) << log;
  // Exactly one newline: the failure leaves a single line in the log.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // Neither the key-like token nor the home path from the thrown text may reach the log.
  EXPECT_EQ(log.find("sk-live"), std::string::npos) << log;
  EXPECT_EQ(log.find("/home/ada"), std::string::npos) << log;
}

TEST_F(TrayActionsTest, AnUnexpectedFailureOpeningTheWebPageIsLoggedWithoutItsText) {
  // The crash log goes under app_data_dir/logs, which must exist before the failure.
  state_.app_data_dir = dir_ / "data";
  std::filesystem::create_directories(state_.app_data_dir / "logs");
  PersistedSession session;
  session.server_url = "https://relay.example";
  // A stored session with a server URL, so the open_web task gets as far as the shell's open_url,
  // which then throws.
  state_.session = std::make_shared<SessionStore>(nullptr, session, false);
  shell_.open_url_throws = "bad key sk-live-7d2f in /home/ada/.codex/auth.json";
  choose("open_web");
  expect_logged_without_its_text(shell_, state_.app_data_dir);
}

TEST(TraySwitchTest, AnUnexpectedFailureOfTheSwitchIsLoggedWithoutItsText) {
  testing::DashboardFixture f;
  // The fake relay answers the key request for id 11. The keychain read then throws a plain
  // runtime_error, not an AppError.
  f.store("c1", Provider::Codex, 11, 1);
  f.t.relay.on("GET", "/api/v1/keys/11", {testing::FakeReply::data(testing::DashboardFixture::key(11, "Work", 1))});
  f.t.keychain->on_read = [] { throw std::runtime_error("keyring failed on sk-live-7d2f at /home/ada/.local"); };
  std::filesystem::create_directories(f.t.state->app_data_dir / "logs");
  RecordingShell shell;
  // Runs the job at once, so the failure and its logging happen before the checks.
  handle_tray_menu_event(*f.t.state, shell, [](const std::function<void()>& job) { job(); }, "switch:c1");
  expect_logged_without_its_text(shell, f.t.state->app_data_dir);
}

TEST_F(TrayActionsTest, RefreshUsesTheStoredSourceAndFallsBackToCodex) {
  // Codex plan has used 30% of its daily window, leaving 70%. Gemini plan has used 75%, leaving
  // 25%. Groups 1 and 2 tie the two plans to the openai and gemini platforms.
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

  // Three refreshes: first with no stored source, then with exactly gemini, then with Gemini.
  // Gemini is not an exact tool name, so the third falls back to Codex.
  refresh_tray(state_, snapshot);
  state_.db->upsert_app_setting(kTrayQuotaSourceSetting, "gemini");
  refresh_tray(state_, snapshot);
  state_.db->upsert_app_setting(kTrayQuotaSourceSetting, "Gemini");
  refresh_tray(state_, snapshot);
  ASSERT_EQ(shell_.displays.size(), 3u);
  EXPECT_EQ(shell_.displays[0].tooltip, "Codex plan · 剩余 70%");
  EXPECT_EQ(shell_.displays[1].tooltip, "Gemini plan · 剩余 25%");
  // The third refresh's title shows the Codex figure again.
  EXPECT_EQ(shell_.displays[2].title, "70%");
}

}  // namespace
}  // namespace orvane
