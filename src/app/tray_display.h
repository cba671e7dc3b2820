#pragma once
// What the menu-bar item shows, computed from a dashboard snapshot: the menu (fixed entries and one
// submenu per tool with its connections), the quota ring of one subscription, the title and the
// tooltip. Pure functions; the shell applies the result on its main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray_icon.h"
#include "local_state/provider.h"
#include "zelk_api/subscription_records.h"

namespace orvane {

struct DashboardSnapshot;

inline constexpr std::string_view kTrayItemId = "zelk-tray";
inline constexpr std::string_view kTrayQuotaSourceSetting = "tray_quota:source";
inline constexpr std::string_view kUnsupportedTrayQuotaSource = "不支持的菜单栏额度显示对象";

struct TrayMenuItem {
  enum class Kind { Plain, Submenu, Check, Separator };
  Kind kind = Kind::Plain;
  std::string id;  // what the menu-event handler receives
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::vector<TrayMenuItem> children;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayQuotaItem {
  std::string label;
  Provider provider = Provider::Codex;
  int64_t remaining = 0;
  bool operator==(const TrayQuotaItem&) const = default;
};

struct TrayDisplay {
  std::vector<TrayMenuItem> menu;
  RgbaImage icon;
  std::string title;  // empty: no title next to the icon
  std::string tooltip;
};

// The daily window, else the weekly, else the monthly: 100 minus the used percentage, clamped to
// 0..100 and rounded half away from zero. None without any window.
std::optional<int64_t> remaining_quota_percent(const SubscriptionProgress& progress);

// Exactly "codex", "claude" or "gemini".
bool is_tray_quota_source(std::string_view text);
// The stored source when it names a tool, else Codex.
Provider tray_quota_source_or_default(const std::optional<std::string>& stored);

// Without a snapshot (signed out, start-up) the menu has the disabled sign-in hint instead of the tools.
std::vector<TrayMenuItem> build_tray_menu(const DashboardSnapshot* snapshot);

// One candidate per tool that has a subscription with a window, in tool order.
std::vector<TrayQuotaItem> tray_quota_items(const DashboardSnapshot& snapshot);
// The chosen tool's item, else the first item, else none.
std::optional<TrayQuotaItem> shown_tray_item(const std::vector<TrayQuotaItem>& items, Provider source);

// Everything the item shows for this snapshot and the stored quota source.
TrayDisplay tray_display(const DashboardSnapshot& snapshot, Provider source);
// What the item shows at start-up: the hint menu, the brand mark, "Orvane", no title.
TrayDisplay initial_tray_display();

}  // namespace orvane
