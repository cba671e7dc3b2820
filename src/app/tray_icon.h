#pragma once
// The menu-bar icon: a 32 by 32 ring whose filled arc shows the remaining quota in the tool's colours,
// or the brand mark when there is no quota to show. Drawn on the processor, no files written.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "local_state/provider.h"

namespace orvane {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, R G B A per pixel
};

inline constexpr int kTrayIconSize = 32;
inline constexpr Rgb kTrayTrackColour{104, 119, 136};

// Each channel from + (to - from) * t with t clamped to 0..1, rounded half away from zero.
Rgb lerp_rgb(Rgb from, Rgb to, double t);

// With a percentage: the ring (values outside 0..100 are clamped). Without: the decoded brand mark.
RgbaImage render_tray_icon(std::optional<int64_t> remaining, std::optional<Provider> palette);

// The brand mark carried in the program, decoded once.
const RgbaImage& tray_brand_image();

// Decodes an 8-bit RGBA (or convertible) PNG; none when the bytes are not a PNG it can read.
std::optional<RgbaImage> decode_png_rgba(std::string_view bytes);

}  // namespace orvane
