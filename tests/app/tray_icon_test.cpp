/*
 * Checks render_tray_icon pixel by pixel against a separate computation of the 32 by 32 RGBA quota
 * ring. It also checks the colour interpolation, and the brand image used when there is no
 * percentage. expected_pixel builds the anti-aliased ring: the filled arc in a three-stop
 * gradient, the grey track past it, and a small white highlight drawn on top. The palettes below
 * are the per-tool gradient stops it is fed with.
 */
#include "app/tray_icon.h"

#include <cmath>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The ring computed again, independently: polar coordinates per pixel centre, the gradient and the
// highlight as their own small functions, integer rounding by hand.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// Rounds halves away from zero, so 127.5 becomes 128 and -0.5 becomes -1.
int round_half_away(double v) { return v < 0 ? -static_cast<int>(std::floor(-v + 0.5)) : static_cast<int>(std::floor(v + 0.5)); }
// Only an upper bound is needed, since every value passed here is non-negative.
int cap(int v) { return v > 255 ? 255 : v; }

Pixel mix(const int from[3], const int to[3], double t, int alpha) {
  // t is clamped to 0..1, so each channel stays between its two stops.
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  Pixel p{};
  int* out[3] = {&p.r, &p.g, &p.b};
  for (int i = 0; i < 3; ++i) *out[i] = cap(round_half_away(from[i] + (to[i] - from[i]) * t));
  p.a = alpha;
  return p;
}

Pixel expected_pixel(int x, int y, long percent, const int palette[3][3]) {
  const double cx = x - 15.0, cy = y - 15.0;  // pixel centre relative to the ring's centre
  const double radius = std::hypot(cx, cy);
  // Full coverage within 2.1 pixels of the 11.2 radius, fading linearly to none at 3.1; a radius
  // of 13.7, for example, gives 3.1 - 2.5 = 0.6.
  double cover = 3.1 - std::fabs(radius - 11.2);
  cover = cover < 0 ? 0 : (cover > 1 ? 1 : cover);
  Pixel p{0, 0, 0, 0};
  if (cover > 0) {
    const double pi = std::acos(-1.0);
    // The quarter turn puts angle 0 straight above the centre, and with y growing downwards the
    // angle grows clockwise.
    double angle = std::atan2(cy, cx) + pi / 2;
    while (angle >= 2 * pi) angle -= 2 * pi;
    while (angle < 0) angle += 2 * pi;
    const double along = angle / (2 * pi);
    // The percentage is clamped to 0..100, so 250 draws a full ring and -20 an empty one.
    const double filled = (percent < 0 ? 0 : (percent > 100 ? 100 : percent)) / 100.0;
    // Past the filled share the pixel is the grey track, at a low alpha.
    if (along > filled) {
      p = {104, 119, 136, cap(round_half_away(cover * 52))};
    } else {
      // Position within the filled arc: the middle stop is reached at 55% of it. At 0% only the
      // pixel at angle exactly 0 gets here, with f = 0.
      const double f = filled > 0 ? along / filled : 0;
      const int alpha = cap(round_half_away(cover * 245));
      p = f <= 0.55 ? mix(palette[0], palette[1], f / 0.55, alpha) : mix(palette[1], palette[2], (f - 0.55) / 0.45, alpha);
    }
  }
  // The highlight is a spot of radius 1.7 centred on pixel (10, 7). Its alpha is truncated rather
  // than rounded, and it replaces a ring pixel only when that pixel is less opaque.
  if (y >= 5 && y <= 9 && x >= 8 && x <= 12) {
    const double e = std::hypot(y - 7.0, x - 10.0);
    if (e <= 1.7) {
      const int g = cap(static_cast<int>((1 - e / 1.7) * 205));
      if (p.a < g) p = {255, 255, 255, g};
    }
  }
  return p;
}

Pixel pixel_at(const RgbaImage& image, int x, int y) {
  // Rows of width pixels, each pixel 4 bytes in R, G, B, A order.
  const uint8_t* p = &image.pixels[(y * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr int kCodex[3][3] = {{88, 224, 178}, {88, 168, 255}, {123, 112, 242}};
constexpr int kClaude[3][3] = {{241, 190, 134}, {222, 143, 114}, {159, 121, 220}};
constexpr int kGemini[3][3] = {{111, 219, 189}, {110, 166, 244}, {155, 128, 237}};

TEST(TrayIcon, RingMatchesAnIndependentComputation) {
  struct Case {
    long percent;
    std::optional<Provider> palette;
    const int (*colours)[3];
  } cases[] = {
      {0, Provider::Codex, kCodex},      {1, Provider::Claude, kClaude},   {37, Provider::Gemini, kGemini},
      {50, std::nullopt, kCodex},        {88, Provider::Claude, kClaude},  {100, Provider::Codex, kCodex},
      {250, Provider::Gemini, kGemini},  {-20, Provider::Codex, kCodex},
  };
  // The 50% case passes no palette and is compared against the Codex colours.
  for (const Case& c : cases) {
    const RgbaImage image = render_tray_icon(c.percent, c.palette);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    // 32 by 32 pixels at 4 bytes each makes 4096.
    ASSERT_EQ(image.pixels.size(), 4096u);
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (!(pixel_at(image, x, y) == expected_pixel(x, y, c.percent, c.colours))) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << c.percent << "%";
  }
}

TEST(TrayIcon, EmptyRingStartsStraightAboveTheCentreAndFullRingHasNoTrack) {
  const RgbaImage empty = render_tray_icon(0, Provider::Codex);
  // At (15, 4), cx is 0 and cy is -11, so the angle is exactly 0. Even at 0% this pixel is filled,
  // in the first Codex stop. Alpha is zeroed because only the colour is compared.
  const Pixel top = pixel_at(empty, 15, 4);  // above the centre, on the ring
  EXPECT_EQ((Pixel{top.r, top.g, top.b, 0}), (Pixel{88, 224, 178, 0}));
  // (27, 15) lies a quarter turn round, past the empty fill, so it has the track colour.
  const Pixel right = pixel_at(empty, 27, 15);
  EXPECT_EQ((Pixel{right.r, right.g, right.b, 0}), (Pixel{104, 119, 136, 0}));

  const RgbaImage full = render_tray_icon(100, Provider::Gemini);
  // At 100% every angle lies within the fill, so no visible pixel may have the track colour.
  for (size_t i = 0; i < full.pixels.size(); i += 4) {
    const bool track = full.pixels[i] == 104 && full.pixels[i + 1] == 119 && full.pixels[i + 2] == 136 &&
                       full.pixels[i + 3] > 0;
    EXPECT_FALSE(track) << "pixel " << i / 4;
  }
  // The corners stay transparent.
  EXPECT_EQ(pixel_at(full, 0, 0).a, 0);
  // (31, 31) is about 22.6 from the centre, well past the 14.3 where ring coverage ends.
  EXPECT_EQ(pixel_at(full, 31, 31).a, 0);
}

TEST(TrayIcon, LerpClampsAndRoundsHalvesAwayFromZero) {
  // Halves round up: 0.5, 1.5 and 127.5 become 1, 2 and 128. A t below 0 or above 1 gives the end
  // colours.
  EXPECT_EQ(lerp_rgb({0, 0, 0}, {1, 3, 255}, 0.5), (Rgb{1, 2, 128}));
  EXPECT_EQ(lerp_rgb({10, 20, 30}, {20, 40, 60}, -1), (Rgb{10, 20, 30}));
  EXPECT_EQ(lerp_rgb({10, 20, 30}, {20, 40, 60}, 7), (Rgb{20, 40, 60}));
}

TEST(TrayIcon, WithoutAPercentageTheBrandMarkIsShown) {
  // Without a percentage, the tool's palette makes no difference.
  const RgbaImage brand = render_tray_icon(std::nullopt, Provider::Claude);
  EXPECT_EQ(brand.width, 32);
  EXPECT_EQ(brand.height, 32);
  EXPECT_EQ(brand.pixels.size(), 4096u);
  EXPECT_EQ(brand.pixels, tray_brand_image().pixels);
  // Text that is not a PNG decodes to nothing instead of throwing.
  EXPECT_FALSE(decode_png_rgba("not a png"));
}

}  // namespace
}  // namespace orvane
