#pragma once
// The menu-bar item on Linux. Where a StatusNotifierWatcher is on the session bus (KDE, GNOME with the
// AppIndicator extension, most panels) the item is a StatusNotifierItem spoken over GDBus, its icon
// sent as pixels and its menu exported through libdbusmenu; a left click arrives as Activate. Where no
// watcher exists the item falls back to a GtkStatusIcon in an XEmbed tray. A watcher that appears or
// goes away later moves the item between the two. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "app/popover_placement.h"
#include "app/tray_display.h"

namespace orvane::platform {

class TrayHost {
 public:
  struct Handlers {
    // The id of the chosen menu entry.
    std::function<void(const std::string& id)> menu_chosen;
    // A left-button press on the icon, with the icon's rectangle in logical screen pixels (a point
    // of no size where the host only tells where the click was).
    std::function<void(const PixelRect& icon)> icon_pressed;
  };

  explicit TrayHost(Handlers handlers);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  void apply(const TrayDisplay& display);
  // While the popover is shown the fallback icon (XEmbed tray) shows no tooltip: the one under the
  // pointer would cover the popover's 打开主窗口 until the pointer moved.
  void set_popover_shown(bool shown);
  // Whether the item is on screen somewhere, as far as this process can tell: a watcher accepted it,
  // or the fallback icon sits in a tray. Asked anew each time, since either can come or go.
  bool shown() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform
