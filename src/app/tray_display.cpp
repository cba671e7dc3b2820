/*
 * Turns a dashboard snapshot into what the menu-bar item shows. build_tray_menu lays out fixed
 * entries around one submenu per tool, each holding check items for that tool's connections with
 * the active one checked. tray_quota_items gives each tool at most one quota candidate: a
 * subscription is tied to a tool through its group's platform or, failing that, through a
 * connection on the same group. shown_tray_item then picks the stored source's candidate, and
 * tray_display turns it into the ring icon, percentage title and tooltip.
 */
#include "app/tray_display.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "dashboard/dashboard_snapshot.h"
#include "local_state/tool_facts.h"

namespace orvane {
namespace {

// Which tool a subscription's quota belongs to in the menu bar: the first tool, in tool order, whose
// keys the group's platform serves. Unlike key compatibility, a platform two tools share (the
// "antigravity" one) counts for the first of them only.
std::optional<Provider> tool_of_group_platform(std::string_view platform) {
  for (Provider provider : kAllProviders) {
    const auto& platforms = tool_facts(provider).relay_platforms;
    if (std::find(platforms.begin(), platforms.end(), platform) != platforms.end()) return provider;
  }
  // An empty or unlisted platform belongs to no tool, which sends the caller on to its connection
  // fallback.
  return std::nullopt;
}

std::optional<Provider> tool_of_subscription(const DashboardSnapshot& snapshot, const SubscriptionProgress& progress) {
  for (const RemoteGroup& group : snapshot.groups) {
    // Only the first group with the subscription's id is consulted; the break skips any later
    // duplicate even when this group's platform maps to no tool.
    if (group.id != progress.group_id) continue;
    if (auto tool = tool_of_group_platform(group.platform)) return tool;
    break;
  }
  // Fallback when the group is missing or its platform is unknown: the first connection on the
  // group whose provider is known decides. For example, group g1 with an unlisted platform and a
  // Codex connection on g1 gives Codex.
  for (const ConnectionRecord& connection : snapshot.connections) {
    if (connection.group_id == progress.group_id && connection.unknown_provider.empty()) return connection.provider;
  }
  return std::nullopt;
}

bool is_managed_connection(const ConnectionRecord& connection) { return connection.kind == ConnectionKind::Zelk; }
bool is_active(const ConnectionRecord& connection) { return connection.state == ConnectionState::Active; }

TrayMenuItem plain(std::string id, std::string label, bool enabled = true) {
  return {TrayMenuItem::Kind::Plain, std::move(id), std::move(label), enabled, false, {}};
}
TrayMenuItem separator() { return {TrayMenuItem::Kind::Separator, "", "", true, false, {}}; }

// Builds "<tool name> · <active connection> · 37%". It uses the tool's first active connection
// only, and stops after the name for official connections and for connections without a group. A
// group with no subscription or no window adds no percentage.
std::string tool_header(const DashboardSnapshot& snapshot, Provider provider) {
  std::string header(provider_display_name(provider));
  auto active = std::find_if(snapshot.connections.begin(), snapshot.connections.end(),
                             [&](const ConnectionRecord& c) { return belongs_to(c, provider) && is_active(c); });
  if (active == snapshot.connections.end()) return header;
  header += fmt::format(" · {}", active->name);
  if (active->kind == ConnectionKind::Official || !active->group_id) return header;
  for (const SubscriptionProgress& progress : snapshot.subscriptions) {
    if (progress.group_id != *active->group_id) continue;
    if (auto remaining = remaining_quota_percent(progress)) header += fmt::format(" · {}%", *remaining);
    break;
  }
  return header;
}

// An absent detection result is treated as detected, so only a known false gets the sign-in
// suffix.
std::string connection_label(const ConnectionRecord& connection) {
  if (connection.kind != ConnectionKind::Official) return connection.name;
  if (connection.official_account_detected.value_or(true)) return fmt::format("{} · 官方账号", connection.name);
  return fmt::format("{} · 需要先登录", connection.name);
}

}  // namespace

std::optional<int64_t> remaining_quota_percent(const SubscriptionProgress& progress) {
  const std::optional<SubscriptionWindow>& window =
      progress.daily ? progress.daily : (progress.weekly ? progress.weekly : progress.monthly);
  if (!window) return std::nullopt;
  // Worked example: no daily window and a weekly one at 62.5% used gives 100 - 62.5 = 37.5, which
  // rounds to 38. A window at 130% used clamps to 0.
  return static_cast<int64_t>(std::round(std::clamp(100.0 - window->percentage, 0.0, 100.0)));
}

bool is_tray_quota_source(std::string_view text) { return parse_provider(text).has_value(); }

Provider tray_quota_source_or_default(const std::optional<std::string>& stored) {
  return (stored ? parse_provider(*stored) : std::nullopt).value_or(Provider::Codex);
}

// "show", "open_web", "refresh" and "quit" are the ids the menu-event handler dispatches on, so
// renaming one here needs the same change there.
std::vector<TrayMenuItem> build_tray_menu(const DashboardSnapshot* snapshot) {
  std::vector<TrayMenuItem> menu;
  menu.push_back(plain("show", "打开主窗口"));
  menu.push_back(plain("open_web", "打开服务网页"));
  menu.push_back(separator());
  if (!snapshot) {
    menu.push_back(plain("signed_out", "登录后可从这里快速切换", false));
  } else {
    for (Provider provider : kAllProviders) {
      TrayMenuItem submenu{TrayMenuItem::Kind::Submenu, fmt::format("provider:{}", provider_text(provider)),
                           tool_header(*snapshot, provider), true, false, {}};
      for (const ConnectionRecord& connection : snapshot->connections) {
        if (!belongs_to(connection, provider)) continue;
        // The prefix must match kSwitchPrefix in the menu-event handler, which strips it to
        // recover the connection id.
        submenu.children.push_back({TrayMenuItem::Kind::Check, fmt::format("switch:{}", connection.id),
                                    connection_label(connection), true, is_active(connection), {}});
      }
      // A tool with no connections gets no submenu, so a snapshot without connections leaves only
      // the fixed entries between the two separators.
      if (!submenu.children.empty()) menu.push_back(std::move(submenu));
    }
  }
  menu.push_back(separator());
  menu.push_back(plain("refresh", "刷新状态"));
  menu.push_back(plain("quit", "退出"));
  return menu;
}

// Each subscription is tied to at most one tool, so it can back at most one item.
std::vector<TrayQuotaItem> tray_quota_items(const DashboardSnapshot& snapshot) {
  std::vector<TrayQuotaItem> items;
  for (Provider provider : kAllProviders) {
    std::vector<const SubscriptionProgress*> subscriptions;
    for (const SubscriptionProgress& progress : snapshot.subscriptions) {
      if (tool_of_subscription(snapshot, progress) == provider) subscriptions.push_back(&progress);
    }
    if (subscriptions.empty()) continue;

    auto managed_of_tool = [&](const ConnectionRecord& c) { return is_managed_connection(c) && belongs_to(c, provider); };
    const SubscriptionProgress* chosen = nullptr;
    std::string label;
    // The subscription behind the tool's active managed connection wins.
    for (const ConnectionRecord& connection : snapshot.connections) {
      // Connections are scanned in snapshot order. The first active managed connection whose group
      // has one of this tool's subscriptions wins, and its name becomes the label.
      if (!managed_of_tool(connection) || !is_active(connection) || !connection.group_id) continue;
      auto match = std::find_if(subscriptions.begin(), subscriptions.end(),
                                [&](const SubscriptionProgress* s) { return s->group_id == *connection.group_id; });
      if (match == subscriptions.end()) continue;
      chosen = *match;
      label = connection.name;
      break;
    }
    // Without such a connection, the first subscription in snapshot order is taken. Its label is
    // the first managed connection on its group, else the group's name. For example, subscriptions
    // A then B and a managed but inactive connection "home" on A give A labelled "home".
    if (!chosen) {
      chosen = subscriptions.front();
      label = chosen->group_name;
      for (const ConnectionRecord& connection : snapshot.connections) {
        if (managed_of_tool(connection) && connection.group_id == chosen->group_id) {
          label = connection.name;
          break;
        }
      }
    }
    // Another subscription of the same tool is not tried: the chosen one is what the tool runs on.
    if (auto remaining = remaining_quota_percent(*chosen)) items.push_back({label, provider, *remaining});
  }
  return items;
}

// Example: source Claude with items only for Codex and Gemini shows Codex, the first in tool
// order.
std::optional<TrayQuotaItem> shown_tray_item(const std::vector<TrayQuotaItem>& items, Provider source) {
  for (const TrayQuotaItem& item : items) {
    if (item.provider == source) return item;
  }
  if (items.empty()) return std::nullopt;
  return items.front();
}

// The menu comes from the same snapshot, so its checks and headers agree with the ring. Without a
// candidate, the icon is the brand mark and the title stays empty.
TrayDisplay tray_display(const DashboardSnapshot& snapshot, Provider source) {
  TrayDisplay display;
  display.menu = build_tray_menu(&snapshot);
  const std::optional<TrayQuotaItem> shown = shown_tray_item(tray_quota_items(snapshot), source);
  if (shown) {
    display.icon = render_tray_icon(shown->remaining, shown->provider);
    display.title = fmt::format("{}%", shown->remaining);
    display.tooltip = fmt::format("{} · 剩余 {}%", shown->label, shown->remaining);
  } else {
    display.icon = render_tray_icon(std::nullopt, std::nullopt);
    display.tooltip = "Orvane · 当前没有可监控的订阅额度";
  }
  return display;
}

TrayDisplay initial_tray_display() {
  // Fields in order are menu, icon, title and tooltip; the decoded-once brand image is copied into
  // the result.
  return {build_tray_menu(nullptr), tray_brand_image(), "", "Orvane"};
}

}  // namespace orvane
