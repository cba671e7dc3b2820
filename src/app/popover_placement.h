#pragma once
// Where the quota popover opens: below the menu-bar icon, shifted left so that its arrow side sits
// under the icon, or above the icon when the bar is at the bottom of the screen, and kept inside the
// work area (the screen without its panels) of the screen that holds the icon. All values are
// physical pixels; the constants are points multiplied by the popover window's scale factor.
#include <optional>
#include <vector>

namespace orvane {

struct PixelRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct PixelPoint {
  long x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// A screen's bounds and its work area; an empty work area counts as the whole screen.
struct ScreenArea {
  PixelRect bounds;
  PixelRect work_area;
};

inline constexpr double kPopoverOffsetLeft = 277;
inline constexpr double kPopoverGapBelow = 2;
inline constexpr double kPopoverScreenMargin = 8;
inline constexpr double kPopoverFallbackWidth = 356;
inline constexpr double kPopoverFallbackHeight = 428;

// `window` is the popover's outer size, when it could be read; `screens` the attached screens (an
// empty list leaves the position unclamped). The popover opens below the icon when it fits there
// inside the work area, else above the icon (its bottom on the icon's top or the work area's bottom,
// whichever is higher) when it fits there, else as low as the work area allows. Coordinates round
// half away from zero.
PixelPoint place_popover(const PixelRect& icon, double scale, std::optional<PixelRect> window,
                         const std::vector<ScreenArea>& screens);

}  // namespace orvane
