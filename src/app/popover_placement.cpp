#include "app/popover_placement.h"

#include <algorithm>
#include <cmath>

namespace orvane {

PixelPoint place_popover(const PixelRect& icon, double scale, std::optional<PixelRect> window,
                         const std::vector<ScreenArea>& screens) {
  const double s = scale > 0 ? scale : 1.0;
  const double anchor_x = icon.x + icon.width / 2;
  const double gap = kPopoverGapBelow * s;
  double x = anchor_x - kPopoverOffsetLeft * s;
  double y = icon.y + icon.height + gap;
  const double w = window ? window->width : std::round(kPopoverFallbackWidth * s);
  const double h = window ? window->height : std::round(kPopoverFallbackHeight * s);

  for (const ScreenArea& screen : screens) {
    const PixelRect& bounds = screen.bounds;
    const bool holds_icon = anchor_x >= bounds.x && anchor_x <= bounds.x + bounds.width && icon.y >= bounds.y &&
                            icon.y <= bounds.y + bounds.height;
    if (!holds_icon) continue;
    const bool has_work_area = screen.work_area.width > 0 && screen.work_area.height > 0;
    const PixelRect& area = has_work_area ? screen.work_area : bounds;
    const double margin = kPopoverScreenMargin * s;
    const double min_x = area.x + margin;
    const double bottom = area.y + area.height;
    x = std::clamp(x, min_x, std::max(area.x + area.width - w - margin, min_x));
    // A bar at the bottom: below the icon there is no room (or only the panel), so the popover
    // opens above it instead of being pushed up over the icon.
    const double above = std::min(icon.y - gap, bottom) - h;
    if (y + h + margin > bottom && above >= area.y) {
      y = above;
    } else {
      y = std::clamp(y, area.y, std::max(bottom - h - margin, area.y));
    }
    break;
  }
  return {std::lround(x), std::lround(y)};
}

}  // namespace orvane
