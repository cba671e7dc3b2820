/*
 * Checks where place_popover puts the popover's top-left corner, in pixels, given a tray icon's
 * rectangle, a display scale, an optional popover size and the screens with their work areas. The
 * expected numbers encode the rules. The popover's left edge lies 277 points left of the icon's
 * centre. It sits 2 points below an icon in a top bar, or above an icon in a bottom bar. It keeps
 * 8 pixels from the edges of the screen or work area that holds the icon, and is left unclamped
 * when no screen holds it.
 */
#include "app/popover_placement.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PopoverPlacement, StaysOnTheScreenThatHoldsTheIcon) {
  const PixelRect screen_bounds{0, 0, 1920, 1080};
  const ScreenArea screen{screen_bounds, {}};
  const PixelRect popover{0, 0, 356, 428};
  struct Case {
    const char* what;
    PixelRect icon;
    double scale;
    // Left as nullopt in the double-scale row, where the expected left edge is still 554 pixels,
    // i.e. 277 points, left of the icon's centre.
    std::optional<PixelRect> window;
    std::vector<ScreenArea> screens;
    PixelPoint expected;
  } cases[] = {
      {"middle of the bar", {1000, 0, 24, 24}, 1, popover, {screen}, {1012 - 277, 26}},
      {"near the right edge: right edge 8 from the screen's", {1900, 0, 20, 24}, 1, popover, {screen},
       {1920 - 356 - 8, 26}},
      {"near the left edge: left edge 8 from the screen's", {10, 0, 20, 24}, 1, popover, {screen}, {8, 26}},
      {"screen narrower than the popover", {100, 0, 20, 24}, 1, popover, {ScreenArea{{0, 0, 300, 1080}, {}}},
       {8, 26}},
      {"double scale: offsets in points", {2000, 0, 48, 48}, 2, std::nullopt, {ScreenArea{{0, 0, 3840, 2160}, {}}},
       {2024 - 554, 52}},
      {"second screen holds the icon", {2500, 0, 20, 20}, 1, popover,
       {screen, ScreenArea{{1920, 0, 1280, 1024}, {}}}, {2510 - 277, 22}},
      {"no screen holds the icon: unclamped", {-500, 0, 20, 20}, 1, popover, {screen}, {-490 - 277, 22}},
      {"no screens at all", {5, 0, 20, 20}, 1, popover, {}, {15 - 277, 22}},
      {"halves round away from zero", {1000.5, 0.5, 0, 0}, 1, popover, {screen}, {724, 3}},
  };
  // Trace of the last row: the icon's centre is 1000.5, and 1000.5 - 277 = 723.5 rounds to 724;
  // its bottom is 0.5, and 0.5 + 2 = 2.5 rounds to 3.
  for (const Case& c : cases) {
    EXPECT_EQ(place_popover(c.icon, c.scale, c.window, c.screens), c.expected) << c.what;
  }
}

TEST(PopoverPlacement, OpensAboveAnIconInABottomBarAndKeepsOffThePanels) {
  const PixelRect bounds{0, 0, 1920, 1080};
  const PixelRect popover{0, 0, 356, 428};
  struct Case {
    const char* what;
    PixelRect icon;
    double scale;
    PixelRect work_area;
    PixelPoint expected;
  } cases[] = {
      // A 40-pixel panel at the bottom: the popover's bottom edge rests on the panel's top.
      {"icon in a bottom panel", {1000, 1048, 24, 24}, 1, {0, 0, 1920, 1040}, {1012 - 277, 1040 - 428}},
      {"a click point in a bottom panel (no icon size)", {1000, 1060, 0, 0}, 1, {0, 0, 1920, 1040},
       {1000 - 277, 1040 - 428}},
      {"no work area known: above the icon, 2 from it", {1000, 1056, 24, 24}, 1, {}, {1012 - 277, 1056 - 2 - 428}},
      {"double scale: the gap in points", {2000, 2100, 48, 48}, 2, {}, {2024 - 554, 2100 - 4 - 428}},
      // A 30-pixel panel at the top: the popover starts below it, not over it.
      {"icon in a top panel", {1000, 3, 24, 24}, 1, {0, 30, 1920, 1050}, {1012 - 277, 30}},
      // A panel on the right: the popover stays 8 pixels left of it.
      {"icon in a right-hand panel", {1890, 500, 24, 24}, 1, {0, 0, 1880, 1080}, {1880 - 356 - 8, 526}},
      {"too tall for either side: as low as the work area allows", {1000, 300, 24, 24}, 1, {0, 100, 1920, 500},
       {1012 - 277, 600 - 428 - 8}},
  };
  // Trace of the last row: the work area ends at 100 + 500 = 600, so the top is 600 - 428 - 8 =
  // 164. A 1040-high work area instead gives 1040 - 428 = 612, the popover resting on the panel.
  for (const Case& c : cases) {
    // Each case gets one screen. The double-scale row needs 3840 by 2160 bounds so that its icon
    // lies on a screen. An empty work area stands for one that is not known.
    EXPECT_EQ(place_popover(c.icon, c.scale, popover, {ScreenArea{c.scale == 2 ? PixelRect{0, 0, 3840, 2160} : bounds,
                                                                  c.work_area}}),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace orvane
