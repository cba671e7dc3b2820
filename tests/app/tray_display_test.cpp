/*
 * Tests the functions that turn a dashboard snapshot into what the tray shows. These cover a
 * subscription's remaining quota, the stored quota source, the menu tree with one submenu per
 * tool, the per-tool quota items, and the title, tooltip and icon chosen from those items. Small
 * builders make subscriptions, connections and remote groups with only the fields these functions
 * read. A remote group's platform ties a subscription's group to a tool, and a connection ties a
 * tool to a group. labels flattens one menu level to text so its order compares in one
 * expectation.
 */
#include "app/tray_display.h"

#include <gtest/gtest.h>

#include "dashboard/dashboard_snapshot.h"

namespace orvane {
namespace {

// A window whose third field is the used percentage, the only field these tests vary.
SubscriptionWindow used(double percentage) { return {0, std::nullopt, percentage, std::nullopt}; }

SubscriptionProgress subscription_progress(int64_t group_id, std::string group_name, std::optional<double> daily,
                                  std::optional<double> weekly = std::nullopt) {
  SubscriptionProgress p;
  // An id kept distinct per group; no expectation here reads it.
  p.subscription_id = group_id * 10;
  p.group_id = group_id;
  p.group_name = std::move(group_name);
  if (daily) p.daily = used(*daily);
  if (weekly) p.weekly = used(*weekly);
  return p;
}

ConnectionRecord connection(std::string id, Provider provider, ConnectionKind kind, ConnectionState state,
                            std::optional<int64_t> group_id, std::optional<bool> official_login = std::nullopt) {
  ConnectionRecord c;
  c.id = id;
  // Menu labels show this name, so the expected strings read Name plus the id.
  c.name = "Name " + id;
  c.provider = provider;
  c.kind = kind;
  c.state = state;
  c.group_id = group_id;
  // nullopt leaves the login unchecked; false means no official login was found, which the menu
  // marks with the sign-in suffix.
  c.official_account_detected = official_login;
  return c;
}

RemoteGroup remote_group(int64_t id, std::string platform) {
  RemoteGroup g;
  g.id = id;
  g.name = "G" + std::to_string(id);
  g.platform = std::move(platform);
  return g;
}

std::vector<std::string> labels(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  // Separators have no label of their own, so they show as ---.
  for (const TrayMenuItem& item : items) out.push_back(item.kind == TrayMenuItem::Kind::Separator ? "---" : item.label);
  return out;
}

TEST(TrayDisplay, RemainingQuotaUsesTheFirstWindowAndRoundsHalvesAway) {
  struct Case {
    std::optional<double> daily, weekly, monthly;
    std::optional<int64_t> expected;
  } cases[] = {
      {12.5, std::nullopt, std::nullopt, 88}, {100.4, std::nullopt, std::nullopt, 0},
      {-3, std::nullopt, std::nullopt, 100},  {std::nullopt, 40, 90, 60},
      {std::nullopt, std::nullopt, 99.5, 1},  {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {0.49, 80, std::nullopt, 100},
  };
  // Remaining is 100 minus the first present window's used share, rounded half away from zero and
  // clamped to 0..100. So 12.5 gives 87.5 and then 88, 100.4 gives 0, -3 gives 100, and 99.5 gives
  // 0.5 and then 1. With daily 0.49 present, weekly 80 is ignored and 99.51 gives 100.
  for (const Case& c : cases) {
    SubscriptionProgress p;
    if (c.daily) p.daily = used(*c.daily);
    if (c.weekly) p.weekly = used(*c.weekly);
    if (c.monthly) p.monthly = used(*c.monthly);
    EXPECT_EQ(remaining_quota_percent(p), c.expected);
  }
}

TEST(TrayDisplay, QuotaSourceAcceptsOnlyTheExactToolNames) {
  EXPECT_TRUE(is_tray_quota_source("claude"));
  // Only exact lower-case tool names count; case changes, blanks at either end, empty text and
  // official are all refused.
  for (const char* text : {"Codex", " codex", "", "official", "codex "}) EXPECT_FALSE(is_tray_quota_source(text)) << text;
  // A name that is not exact falls back to Codex, just as a missing one does.
  EXPECT_EQ(tray_quota_source_or_default("Codex"), Provider::Codex);
  EXPECT_EQ(tray_quota_source_or_default("gemini"), Provider::Gemini);
  EXPECT_EQ(tray_quota_source_or_default(std::nullopt), Provider::Codex);
}

TEST(TrayDisplay, SignedOutMenuHasTheDisabledHint) {
  // nullptr means no snapshot, which the menu treats as signed out.
  const std::vector<TrayMenuItem> menu = build_tray_menu(nullptr);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"打开主窗口", "打开服务网页", "---", "登录后可从这里快速切换", "---",
                                                    "刷新状态", "退出"}));
  // The hint at index 3 has its own id and is disabled, so it cannot be chosen.
  EXPECT_EQ(menu[3].id, "signed_out");
  EXPECT_FALSE(menu[3].enabled);
  EXPECT_EQ(initial_tray_display().tooltip, "Orvane");
  EXPECT_EQ(initial_tray_display().title, "");
}

TEST(TrayDisplay, SignedInMenuHasOneSubmenuPerToolWithConnections) {
  DashboardSnapshot snapshot;
  snapshot.groups = {remote_group(1, "openai")};
  snapshot.subscriptions = {subscription_progress(1, "Pro", 27)};
  // Codex has a Ready official connection and the Active managed c1 on group 1, whose 27% used
  // leaves 73%. Claude has only an Active official connection, so its heading has a name but no
  // percentage. Gemini has no connection and gets no submenu.
  snapshot.connections = {
      connection("official:codex", Provider::Codex, ConnectionKind::Official, ConnectionState::Ready, std::nullopt, false),
      connection("c1", Provider::Codex, ConnectionKind::Zelk, ConnectionState::Active, 1),
      connection("official:claude", Provider::Claude, ConnectionKind::Official, ConnectionState::Active, std::nullopt, true),
  };
  const std::vector<TrayMenuItem> menu = build_tray_menu(&snapshot);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"打开主窗口", "打开服务网页", "---", "Codex · Name c1 · 73%",
                                                    "Claude Code · Name official:claude", "---", "刷新状态", "退出"}));
  EXPECT_EQ(menu[3].id, "provider:codex");
  ASSERT_EQ(menu[3].children.size(), 2u);
  // Children keep snapshot order. An official connection with no login found gets the sign-in
  // suffix, and its id is switch: plus the connection id.
  EXPECT_EQ(menu[3].children[0].label, "Name official:codex · 需要先登录");
  EXPECT_EQ(menu[3].children[0].id, "switch:official:codex");
  EXPECT_FALSE(menu[3].children[0].checked);
  // The active connection's entry is a check item, and it is checked.
  EXPECT_EQ(menu[3].children[1].kind, TrayMenuItem::Kind::Check);
  EXPECT_TRUE(menu[3].children[1].checked);
  EXPECT_EQ(menu[4].children[0].label, "Name official:claude · 官方账号");

  DashboardSnapshot empty;
  // Without connections both separators remain, with nothing between them.
  EXPECT_EQ(labels(build_tray_menu(&empty)),
            (std::vector<std::string>{"打开主窗口", "打开服务网页", "---", "---", "刷新状态", "退出"}));
}

// A stored row of a tool this version does not know belongs to none of the three: it is neither
// offered for switching under one of them nor taken as a tool's current connection or quota.
TEST(TrayDisplay, AConnectionOfAProviderThisVersionDoesNotKnowIsInNoToolsMenu) {
  DashboardSnapshot snapshot;
  snapshot.subscriptions = {subscription_progress(9, "Elsewhere", 10)};
  // Built as a Codex connection, but unknown_provider marks it as another tool's row.
  ConnectionRecord cursor = connection("cursor", Provider::Codex, ConnectionKind::Zelk, ConnectionState::Active, 9);
  cursor.unknown_provider = "cursor";
  snapshot.connections = {
      connection("official:codex", Provider::Codex, ConnectionKind::Official, ConnectionState::Ready, std::nullopt, true),
      cursor};
  const std::vector<TrayMenuItem> menu = build_tray_menu(&snapshot);
  // The Codex heading has no name after it: the active row is the unknown one, and the only Codex
  // child left is the Ready official connection.
  EXPECT_EQ(labels(menu), (std::vector<std::string>{"打开主窗口", "打开服务网页", "---", "Codex", "---", "刷新状态",
                                                    "退出"}));
  ASSERT_EQ(menu[3].children.size(), 1u);
  EXPECT_EQ(menu[3].children[0].id, "switch:official:codex");
  // Group 9 has no remote group and its only connection is the unknown row, so no tool gets that
  // quota.
  EXPECT_TRUE(tray_quota_items(snapshot).empty());
}

TEST(TrayDisplay, QuotaItemsFollowTheActiveManagedConnectionThenTheFirstSubscription) {
  DashboardSnapshot snapshot;
  // The platforms map groups to tools: openai to Codex, antigravity to Claude Code and gemini to
  // Gemini. Group 5 has no remote group.
  snapshot.groups = {remote_group(1, "openai"), remote_group(2, "openai"), remote_group(3, "antigravity"),
                     remote_group(4, "gemini")};
  snapshot.subscriptions = {subscription_progress(1, "Codex basic", 10), subscription_progress(2, "Codex pro", 40),
                            subscription_progress(3, "Anti", std::nullopt), subscription_progress(4, "Gem", 0),
                            subscription_progress(5, "Unknown group", 50)};
  snapshot.connections = {connection("c-basic", Provider::Codex, ConnectionKind::Zelk, ConnectionState::Ready, 1),
                          connection("c-pro", Provider::Codex, ConnectionKind::Zelk, ConnectionState::Active, 2),
                          connection("g", Provider::Claude, ConnectionKind::Zelk, ConnectionState::Ready, 5)};
  // Codex: the active managed connection's subscription. Claude Code: its subscription (group 3) has no
  // window, so no item even though group 5 (taken through a connection) has one. Gemini: group name.
  EXPECT_EQ(tray_quota_items(snapshot), (std::vector<TrayQuotaItem>{{"Name c-pro", Provider::Codex, 60},
                                                                      {"Gem", Provider::Gemini, 100}}));

  // With no active connection, Codex falls back to its first subscription, group 1, where 10% used
  // leaves 90%. The item is named after c-basic, the connection on that group.
  snapshot.connections[1].state = ConnectionState::Ready;
  EXPECT_EQ(tray_quota_items(snapshot).front(), (TrayQuotaItem{"Name c-basic", Provider::Codex, 90}));
}

TEST(TrayDisplay, ShownItemPrefersTheSourceThenTheFirstItem) {
  const std::vector<TrayQuotaItem> items = {{"a", Provider::Codex, 5}, {"b", Provider::Gemini, 70}};
  // The source's item when there is one, else the first item; an empty list gives nothing.
  EXPECT_EQ(shown_tray_item(items, Provider::Gemini)->label, "b");
  EXPECT_EQ(shown_tray_item(items, Provider::Claude)->label, "a");
  EXPECT_FALSE(shown_tray_item({}, Provider::Codex));

  DashboardSnapshot snapshot;
  snapshot.groups = {remote_group(1, "anthropic")};
  snapshot.subscriptions = {subscription_progress(1, "Claude max", 12.5)};
  // The only item is Claude's, so with Codex as the source the display falls back to it. 12.5%
  // used leaves 88%, and the ring is drawn in Claude's colours.
  const TrayDisplay display = tray_display(snapshot, Provider::Codex);
  EXPECT_EQ(display.title, "88%");
  EXPECT_EQ(display.tooltip, "Claude max · 剩余 88%");
  EXPECT_EQ(display.icon.pixels, render_tray_icon(88, Provider::Claude).pixels);

  // With no subscriptions, the title is empty, the tooltip is the brand name plus the no-quota
  // note, and the icon is the brand image.
  const TrayDisplay none = tray_display(DashboardSnapshot{}, Provider::Codex);
  EXPECT_EQ(none.title, "");
  EXPECT_EQ(none.tooltip, "Orvane · 当前没有可监控的订阅额度");
  EXPECT_EQ(none.icon.pixels, tray_brand_image().pixels);
}

}  // namespace
}  // namespace orvane
