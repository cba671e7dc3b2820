#include "app/popover_placement.h"

#include <algorithm>
#include <cmath>

namespace orvane {

PixelPoint place_popover(const PixelRect& icon, double scale, std::optional<PixelRect> window,
                         const std::vector<PixelRect>& screens) {
  const double s = scale > 0 ? scale : 1.0;
  const double anchor_x = icon.x + icon.width / 2;
  double x = anchor_x - kPopoverOffsetLeft * s;
  double y = icon.y + icon.height + kPopoverGapBelow * s;
  const double w = window ? window->width : std::round(kPopoverFallbackWidth * s);
  const double h = window ? window->height : std::round(kPopoverFallbackHeight * s);

  for (const PixelRect& screen : screens) {
    const bool holds_icon = anchor_x >= screen.x && anchor_x <= screen.x + screen.width && icon.y >= screen.y &&
                            icon.y <= screen.y + screen.height;
    if (!holds_icon) continue;
    const double margin = kPopoverScreenMargin * s;
    const double min_x = screen.x + margin;
    x = std::clamp(x, min_x, std::max(screen.x + screen.width - w - margin, min_x));
    y = std::clamp(y, screen.y, std::max(screen.y + screen.height - h - margin, screen.y));
    break;
  }
  return {std::lround(x), std::lround(y)};
}

}  // namespace orvane
