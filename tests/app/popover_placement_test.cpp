#include "app/popover_placement.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PopoverPlacement, StaysOnTheScreenThatHoldsTheIcon) {
  const PixelRect screen{0, 0, 1920, 1080};
  const PixelRect popover{0, 0, 356, 428};
  struct Case {
    const char* what;
    PixelRect icon;
    double scale;
    std::optional<PixelRect> window;
    std::vector<PixelRect> screens;
    PixelPoint expected;
  } cases[] = {
      {"middle of the bar", {1000, 0, 24, 24}, 1, popover, {screen}, {1012 - 277, 26}},
      {"near the right edge: right edge 8 from the screen's", {1900, 0, 20, 24}, 1, popover, {screen},
       {1920 - 356 - 8, 26}},
      {"near the left edge: left edge 8 from the screen's", {10, 0, 20, 24}, 1, popover, {screen}, {8, 26}},
      {"screen narrower than the popover", {100, 0, 20, 24}, 1, popover, {PixelRect{0, 0, 300, 1080}}, {8, 26}},
      {"icon at the bottom: lifted to stay 8 above the bottom", {1000, 1060, 20, 20}, 1, popover, {screen},
       {1010 - 277, 1080 - 428 - 8}},
      {"double scale: offsets in points", {2000, 0, 48, 48}, 2, std::nullopt, {PixelRect{0, 0, 3840, 2160}},
       {2024 - 554, 52}},
      {"second screen holds the icon", {2500, 0, 20, 20}, 1, popover, {screen, PixelRect{1920, 0, 1280, 1024}},
       {2510 - 277, 22}},
      {"no screen holds the icon: unclamped", {-500, 0, 20, 20}, 1, popover, {screen}, {-490 - 277, 22}},
      {"no screens at all", {5, 0, 20, 20}, 1, popover, {}, {15 - 277, 22}},
      {"halves round away from zero", {1000.5, 0.5, 0, 0}, 1, popover, {screen}, {724, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_popover(c.icon, c.scale, c.window, c.screens), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orvane
