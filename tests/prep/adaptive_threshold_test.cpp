#include "prep/adaptive_threshold.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep/optimal_threshold.h"
#include "prep_images.h"

namespace {

using prep_test::indexes;

// The call a black-and-white conversion makes.
bool binarize(Image& image) { return AdaptiveThreshold(image, 0, 64, nullptr, 0, 0.5f); }

void expect_black_and_white(const Image& image, uint32_t width, uint32_t height) {
  EXPECT_EQ(image.GetBpp(), 1);
  EXPECT_EQ(image.GetWidth(), width);
  EXPECT_EQ(image.GetHeight(), height);
  EXPECT_EQ(image.GetPaletteColor(0), (RGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(image.GetPaletteColor(1), (RGBQuad{255, 255, 255, 0}));
}

struct Size {
  uint32_t width;
  uint32_t height;
};
const Size kSizes[] = {{1, 1}, {64, 64}, {65, 3}, {100, 70}, {300, 217}};

// Every threshold of a uniform image is v - 1 (0 for black), so any level
// above 0 turns white and black stays black.
TEST(AdaptiveThreshold, UniformImagesTurnWhiteUnlessBlack) {
  for (const Size size : kSizes) {
    for (const uint8_t level : {0, 1, 77, 254, 255}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " level " << int(level));
      const std::vector<uint8_t> expected(size_t{size.width} * size.height, level > 0);
      Image grey = prep_test::grey_image(size.width, size.height, [&](uint32_t, uint32_t) { return level; });
      ASSERT_TRUE(binarize(grey));
      expect_black_and_white(grey, size.width, size.height);
      EXPECT_EQ(indexes(grey), expected);
      Image colour = prep_test::true_colour_image(size.width, size.height,
                                                  [&](uint32_t, uint32_t) { return RGBQuad{level, level, level, 0}; });
      ASSERT_TRUE(binarize(colour));
      EXPECT_EQ(indexes(colour), expected);
    }
  }
}

// No threshold exceeds 254 or falls below 0, so pure black and white pixels
// keep their colour: a second conversion of a reduced image changes nothing.
TEST(AdaptiveThreshold, BlackAndWhiteImagesComeOutUnchanged) {
  const std::vector<RGBQuad> black_white{{0, 0, 0, 0}, {255, 255, 255, 0}};
  for (const Size size : kSizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    auto white = [](uint32_t x, uint32_t y) {
      return uint8_t(prep_test::noise(x / 3, y / 2, 11) < 90 || (x + y) % 13 == 0);
    };
    Image once = prep_test::palette_image(size.width, size.height, 1, black_white, white);
    const std::vector<uint8_t> pattern = indexes(once);
    ASSERT_TRUE(binarize(once));
    expect_black_and_white(once, size.width, size.height);
    EXPECT_EQ(indexes(once), pattern);
    ASSERT_TRUE(binarize(once));
    EXPECT_EQ(indexes(once), pattern) << "second conversion";

    Image grey = prep_test::grey_image(size.width, size.height, [&](uint32_t x, uint32_t y) {
      return uint8_t(white(x, y) * 255);
    });
    ASSERT_TRUE(binarize(grey));
    EXPECT_EQ(indexes(grey), pattern);
  }
}

// A 1-bit image goes through grey like any other: its darker entry becomes
// black and its lighter entry white, whichever index they have.
TEST(AdaptiveThreshold, OneBitImagesAreThresholdedByTheirColours) {
  const RGBQuad navy{90, 20, 10, 0};
  const RGBQuad yellow{40, 220, 235, 0};
  auto index = [](uint32_t x, uint32_t y) { return uint8_t((x / 7 + y / 5) % 3 == 0); };
  for (const bool light_first : {false, true}) {
    SCOPED_TRACE(light_first);
    Image image = prep_test::palette_image(150, 90, 1, {light_first ? yellow : navy, light_first ? navy : yellow}, index);
    std::vector<uint8_t> expected = indexes(image);
    if (light_first)
      for (uint8_t& v : expected) v ^= 1;
    ASSERT_TRUE(binarize(image));
    expect_black_and_white(image, 150, 90);
    EXPECT_EQ(indexes(image), expected);
  }
}

// Up to 64 x 64 there is a single cell, which blends the whole image's
// threshold with itself: the surface is that threshold everywhere.
TEST(AdaptiveThreshold, SmallImagesUseOneThreshold) {
  for (const Size size : {Size{1, 1}, Size{13, 50}, Size{64, 64}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    Image image = prep_test::grey_image(size.width, size.height, [&](uint32_t x, uint32_t y) {
      return prep_test::scan_level(x, y, size.width, size.height, 3);
    });
    const int t = OptimalThreshold(image, 0, nullptr, nullptr);
    std::vector<uint8_t> expected;
    for (const uint8_t level : indexes(image)) expected.push_back(level > t);
    ASSERT_TRUE(binarize(image));
    EXPECT_EQ(indexes(image), expected);
  }
}

TEST(AdaptiveThreshold, RefusesAnUnfitContrastMask) {
  auto colour = [](uint32_t x, uint32_t y) { return RGBQuad{uint8_t(x), uint8_t(y), 9, 0}; };
  const Image masks[] = {prep_test::grey_image(40, 29, [](uint32_t, uint32_t) { return uint8_t(1); }),
                         prep_test::true_colour_image(40, 30, colour)};
  for (const Image& mask : masks) {
    Image image = prep_test::true_colour_image(40, 30, colour);
    EXPECT_FALSE(AdaptiveThreshold(image, 0, 64, &mask, 0, 0.5f));
    EXPECT_EQ(image.GetLastError(), "AdaptiveThreshold invalid ContrastMask");
    EXPECT_EQ(image.GetBpp(), 24) << "untouched";
    EXPECT_EQ(image.GetPixelColor(5, 7), colour(5, 7));
  }
  Image empty;
  EXPECT_FALSE(binarize(empty));
}

// A box whose pixels the mask hides has no threshold: the image stays grey.
TEST(AdaptiveThreshold, FailsGreyWhenABoxCountsNothing) {
  Image image = prep_test::true_colour_image(130, 70, [](uint32_t x, uint32_t) { return RGBQuad{uint8_t(x), 0, 0, 0}; });
  const Image mask = prep_test::grey_image(130, 70, [](uint32_t x, uint32_t) { return uint8_t(x < 128); });
  EXPECT_FALSE(AdaptiveThreshold(image, 0, 64, &mask, 0, 0.5f));
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(image.GetLastError(), "");
}

struct Blend {
  int global;
  int local;
  int bias;
  float balance;
  int cell;
};

const Blend kBlends[] = {
    {100, 151, 0, 0.5f, 125}, {100, 151, 0, 1.0f, 100}, {100, 151, 0, 0.0f, 151}, {0, 255, 0, 0.5f, 127},
    {200, 250, 60, 0.5f, 255}, {10, 20, -50, 0.5f, 0},  {100, 151, 3, 0.5f, 128}, {0, 255, 0, 0.3f, 178},
    {254, 254, 1, 0.5f, 255}, {0, 1, 0, 0.25f, 0},
};

TEST(AdaptiveThreshold, BlendsGlobalAndBoxThresholds) {
  for (const Blend& b : kBlends) {
    EXPECT_EQ(blend_thresholds(b.global, b.local, b.bias, b.balance), b.cell)
        << b.global << " " << b.local << " " << b.bias << " " << b.balance;
  }
}

// The grid's cells match the box thresholds found one box at a time.
TEST(AdaptiveThreshold, GridHoldsTheBlendedBoxThresholds) {
  struct GridCase {
    Size size;
    int box_size;
    bool masked;
    int bias;
    float balance;
  };
  for (const GridCase& c : {GridCase{{300, 217}, 64, false, 0, 0.5f}, GridCase{{97, 41}, 8, false, -9, 0.2f},
                            GridCase{{150, 130}, 30, true, 12, 0.75f}}) {
    SCOPED_TRACE(c.box_size);
    Image grey = prep_test::grey_image(c.size.width, c.size.height, [&](uint32_t x, uint32_t y) {
      return prep_test::scan_level(x, y, c.size.width, c.size.height, 5);
    });
    const Image mask = prep_test::grey_image(c.size.width, c.size.height, [](uint32_t x, uint32_t y) {
      return uint8_t(prep_test::noise(x, y, 8) > 60);
    });
    const Image* contrast_mask = c.masked ? &mask : nullptr;
    const uint32_t mw = (c.size.width + c.box_size - 1) / c.box_size;
    const uint32_t mh = (c.size.height + c.box_size - 1) / c.box_size;
    Image grid;
    ASSERT_TRUE(grid.Create(mw, mh, 8));
    grid.SetGrayPalette();
    ASSERT_TRUE(fill_threshold_grid(grey, 0, c.box_size, contrast_mask, c.bias, c.balance, grid));
    const int global = OptimalThreshold(grey, 0, nullptr, contrast_mask);
    for (uint32_t j = 0; j < mh; ++j) {
      for (uint32_t i = 0; i < mw; ++i) {
        const int left = int(i) * c.box_size;
        const int bottom = int(j) * c.box_size;
        const ThresholdBox box{left, bottom + c.box_size, left + c.box_size, bottom};
        const int local = OptimalThreshold(grey, 0, &box, contrast_mask);
        EXPECT_EQ(grid.GetPixelIndex(int(i), int(j)), blend_thresholds(global, local, c.bias, c.balance))
            << "cell " << i << "," << j;
      }
    }
  }
}

// 100 x 70 pixels: a 2 x 2 grid enlarged to 128 x 128, cut to its topmost 70
// rows, so surface row 0 is enlarged row 58, 58/64 of the way from box row 0
// to box row 1. Cells: 0 | 64 in box row 0, 128 | 192 in box row 1.
TEST(AdaptiveThreshold, SurfaceInterpolatesTheGridAndKeepsTheTopRows) {
  const Image grid = prep_test::grey_image(2, 2, [](uint32_t i, uint32_t j) { return uint8_t(64 * i + 128 * j); });
  Image surface;
  ASSERT_TRUE(make_threshold_surface(grid, 64, 100, 70, surface));
  ASSERT_TRUE(surface.IsGrayScale());
  ASSERT_EQ(surface.GetWidth(), 100u);
  ASSERT_EQ(surface.GetHeight(), 70u);
  struct Point {
    int x;
    int row;
    int value;
  };
  const Point kPoints[] = {
      {0, 0, 116},   // 128 * 58/64
      {32, 0, 148},  // halfway to 64 + 116
      {64, 0, 180},  // the last box column continues to the edge
      {99, 0, 180},  {16, 3, 138},  // 122 + 64 * 16/64
      {0, 5, 126},   {0, 6, 128},   // enlarged row 64: box row 1 itself
      {0, 69, 128},  {50, 69, 178}, {99, 69, 192},
  };
  for (const Point& p : kPoints) EXPECT_EQ(surface.GetPixelIndex(p.x, p.row), p.value) << p.x << "," << p.row;

  const Image cell = prep_test::grey_image(1, 1, [](uint32_t, uint32_t) { return uint8_t(77); });
  for (const Size size : {Size{64, 64}, Size{13, 50}, Size{1, 1}}) {
    ASSERT_TRUE(make_threshold_surface(cell, 64, size.width, size.height, surface));
    EXPECT_EQ(indexes(surface), std::vector<uint8_t>(size_t{size.width} * size.height, 77));
  }
}

}  // namespace
