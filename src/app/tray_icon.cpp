#include "app/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <png.h>

#include "app/tray_brand_png.h"

namespace orvane {
namespace {

// Rounds half away from zero and caps at 255, as every channel and alpha of the ring is.
uint8_t channel(double value) {
  const double rounded = std::round(value);  // std::round rounds halves away from zero
  return static_cast<uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

}  // namespace

// Indexed by tool, in the order of the list of tools.
constexpr std::array<std::array<Rgb, 3>, kProviderCount> kTrayPalettes = {{
    {Rgb{88, 224, 178}, Rgb{88, 168, 255}, Rgb{123, 112, 242}},   // Codex
    {Rgb{241, 190, 134}, Rgb{222, 143, 114}, Rgb{159, 121, 220}},  // Claude Code
    {Rgb{111, 219, 189}, Rgb{110, 166, 244}, Rgb{155, 128, 237}},  // Gemini CLI
}};

namespace {

// Start, middle and end of the gradient along the filled arc; no tool selects the Codex palette.
std::array<Rgb, 3> tray_palette(std::optional<Provider> provider) {
  return kTrayPalettes[provider_index(provider.value_or(Provider::Codex))];
}

}  // namespace

Rgb lerp_rgb(Rgb from, Rgb to, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto mix = [t](uint8_t a, uint8_t b) { return channel(a + (static_cast<double>(b) - a) * t); };
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

RgbaImage render_tray_icon(std::optional<int64_t> remaining, std::optional<Provider> palette) {
  if (!remaining) return tray_brand_image();
  const std::array<Rgb, 3> colours = tray_palette(palette);
  RgbaImage image{kTrayIconSize, kTrayIconSize, std::vector<uint8_t>(kTrayIconSize * kTrayIconSize * 4, 0)};
  const double v = static_cast<double>(std::clamp<int64_t>(*remaining, 0, 100)) / 100.0;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;

  for (int y = 0; y < kTrayIconSize; ++y) {
    for (int x = 0; x < kTrayIconSize; ++x) {
      const double dx = x + 0.5 - 15.5;
      const double dy = y + 0.5 - 15.5;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double coverage = std::clamp(3.1 - std::abs(d - 11.2), 0.0, 1.0);
      if (coverage <= 0) continue;
      // Zero straight above the centre, growing clockwise (rows grow downwards).
      double a = std::fmod(std::atan2(dy, dx) + std::numbers::pi / 2, kTwoPi);
      if (a < 0) a += kTwoPi;
      const double u = a / kTwoPi;
      Rgb colour;
      double alpha;
      if (u > v) {
        colour = kTrayTrackColour;
        alpha = coverage * 52;
      } else {
        const double f = v > 0 ? u / v : 0;
        colour = f <= 0.55 ? lerp_rgb(colours[0], colours[1], f / 0.55)
                           : lerp_rgb(colours[1], colours[2], (f - 0.55) / 0.45);
        alpha = coverage * 245;
      }
      uint8_t* p = &image.pixels[(y * kTrayIconSize + x) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = channel(alpha);
    }
  }

  // A small highlight near the top left of the ring, drawn over whatever is fainter than it.
  for (int y = 5; y <= 9; ++y) {
    for (int x = 8; x <= 12; ++x) {
      const double e = std::sqrt(static_cast<double>((y - 7) * (y - 7) + (x - 10) * (x - 10)));
      if (e > 1.7) continue;
      const double g = std::clamp(1.0 - e / 1.7, 0.0, 1.0) * 205;
      const uint8_t glint = static_cast<uint8_t>(std::min(255.0, std::trunc(g)));
      uint8_t* p = &image.pixels[(y * kTrayIconSize + x) * 4];
      if (p[3] < glint) {
        p[0] = p[1] = p[2] = 255;
        p[3] = glint;
      }
    }
  }
  return image;
}

std::optional<RgbaImage> decode_png_rgba(std::string_view bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image{static_cast<int>(png.width), static_cast<int>(png.height),
                  std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

const RgbaImage& tray_brand_image() {
  static const RgbaImage image = [] {
    std::optional<RgbaImage> decoded = decode_png_rgba(kTrayBrandPng);
    // The mark is part of the build: if it does not decode, the build is broken, not the input.
    if (!decoded) std::abort();
    return *decoded;
  }();
  return image;
}

}  // namespace orvane
