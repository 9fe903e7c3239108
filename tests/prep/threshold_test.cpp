/*
 * Tests Threshold, which turns an image into 1-bit black and white against a grey surface of the
 * same size. A pixel is white (index 1) only when its grey level is above the surface level at the
 * same spot, and colour pixels are converted to grey first. A 1-bit image is accepted without a
 * surface and left as it was. A missing or unfit surface makes the call fail and leaves the image
 * unchanged.
 */
#include "prep/threshold.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep_images.h"

namespace {

using prep_test::indexes;

// The result must be 1 bit per pixel, at the same size, with palette entry 0 black and entry 1
// white.
void expect_black_and_white(const Image& image, uint32_t width, uint32_t height) {
  EXPECT_EQ(image.GetBpp(), 1);
  EXPECT_EQ(image.GetWidth(), width);
  EXPECT_EQ(image.GetHeight(), height);
  EXPECT_EQ(image.GetPaletteColor(0), (RGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(image.GetPaletteColor(1), (RGBQuad{255, 255, 255, 0}));
}

struct Decision {
  uint8_t grey;
  uint8_t limit;
  uint8_t white;
};

// White only above the limit: a level equal to its threshold is black.
const Decision kDecisions[] = {
    {100, 100, 0}, {101, 100, 1}, {99, 100, 0}, {0, 0, 0},     {1, 0, 1},     {255, 254, 1},
    {255, 255, 0}, {0, 255, 0},   {128, 127, 1}, {127, 128, 0}, {200, 13, 1}, {13, 200, 0},
};

TEST(Threshold, WhiteOnlyAboveTheSurface) {
  // Seventeen columns per row so that the packing crosses byte boundaries.
  const uint32_t width = 17;
  const uint32_t n = static_cast<uint32_t>(std::size(kDecisions));
  const uint32_t height = 3;
  // 17 * 3 = 51 pixels cycle through the 12 decisions. Each row starts 17 further on, so it begins
  // at a different offset in the table.
  auto at = [&](uint32_t x, uint32_t y) { return kDecisions[(x + y * width) % n]; };
  Image image = prep_test::grey_image(width, height, [&](uint32_t x, uint32_t y) { return at(x, y).grey; });
  const Image surface = prep_test::grey_image(width, height, [&](uint32_t x, uint32_t y) { return at(x, y).limit; });
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) expected.push_back(at(x, y).white);
  ASSERT_TRUE(Threshold(image, &surface));
  expect_black_and_white(image, width, height);
  EXPECT_EQ(indexes(image), expected);
}

TEST(Threshold, ConvertsColoursToGreyFirst) {
  // Grey level of (blue 10, green 200, red 50) is 133.
  Image image = prep_test::true_colour_image(2, 1, [](uint32_t, uint32_t) { return RGBQuad{10, 200, 50, 0}; });
  // The same grey level against limits of 132 and 133 gives white, then black.
  const Image surface = prep_test::grey_image(2, 1, [](uint32_t x, uint32_t) { return uint8_t(x == 0 ? 132 : 133); });
  ASSERT_TRUE(Threshold(image, &surface));
  expect_black_and_white(image, 2, 1);
  EXPECT_EQ(indexes(image), (std::vector<uint8_t>{1, 0}));
}

TEST(Threshold, LeavesOneBitImagesAlone) {
  const std::vector<RGBQuad> palette{{0, 0, 255, 0}, {0, 255, 0, 0}};
  Image image = prep_test::palette_image(9, 4, 1, palette, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2); });
  const std::vector<uint8_t> before = indexes(image);
  // A 1-bit image needs no surface; its palette and indexes stay as they were.
  EXPECT_TRUE(Threshold(image, nullptr));
  EXPECT_EQ(image.GetBpp(), 1);
  EXPECT_EQ(image.GetPaletteColor(0), palette[0]);
  EXPECT_EQ(indexes(image), before);
}

TEST(Threshold, RefusesAMissingOrUnfitSurface) {
  Image empty;
  const Image fitting = prep_test::grey_image(6, 4, [](uint32_t, uint32_t) { return uint8_t(9); });
  EXPECT_FALSE(Threshold(empty, &fitting));

  Image image = prep_test::grey_image(6, 4, [](uint32_t x, uint32_t) { return uint8_t(x * 40); });
  const std::vector<uint8_t> before = indexes(image);
  // A grey image with a null surface fails without setting an error.
  EXPECT_FALSE(Threshold(image, nullptr));
  EXPECT_EQ(image.GetLastError(), "");

  Image coloured = fitting;
  coloured.SetPaletteColor(200, {0, 0, 9, 0});
  Image true_colour;
  ASSERT_TRUE(true_colour.Create(6, 4, 24));
  const Image unfit[] = {prep_test::grey_image(6, 3, [](uint32_t, uint32_t) { return uint8_t(9); }),
                         prep_test::grey_image(7, 4, [](uint32_t, uint32_t) { return uint8_t(9); }), coloured,
                         true_colour, Image{}};
  for (const Image& surface : unfit) {
    // The error is cleared before each call, so each surface has to set the message itself.
    image.SetLastError("");
    EXPECT_FALSE(Threshold(image, &surface));
    EXPECT_EQ(image.GetLastError(), "invalid ThresholdMask");
  }
  // After every refusal the image is still grey with its original indexes.
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(indexes(image), before);
}

}  // namespace
