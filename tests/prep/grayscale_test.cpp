/*
 * Checks the grey conversion: true-colour pixels weighed by fixed integer weights, palette images
 * at 1, 4 and 8 bits through their entries, grey images left unchanged, an image without pixels
 * refused, and an earlier error text kept. Every expected level comes from kColours, whose weights
 * 117, 601 and 306 add up to 1024, so the shift by 10 divides by the total weight.
 */
#include "prep/grayscale.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "prep_images.h"

namespace {

using prep_test::indexes;

// A colour and the grey level it must become; e.g. {10, 200, 50}: 1170 + 120200 + 15300 = 136670,
// and 136670 >> 10 = 133, while {9, 0, 0} gives 1053 >> 10 = 1 and {8, 0, 0} gives 936 >> 10 = 0,
// which shows the truncation.
struct ColourCase {
  RGBQuad color;
  uint8_t grey;
};

// (117 blue + 601 green + 306 red) >> 10, truncating.
const ColourCase kColours[] = {
    {{10, 200, 50, 0}, 133},  {{0, 0, 0, 0}, 0},        {{255, 255, 255, 0}, 255}, {{255, 0, 0, 0}, 29},
    {{0, 255, 0, 0}, 149},    {{0, 0, 255, 0}, 76},     {{1, 1, 1, 0}, 1},         {{254, 254, 254, 0}, 254},
    {{9, 0, 0, 0}, 1},        {{8, 0, 0, 0}, 0},        {{0, 2, 1, 0}, 1},         {{200, 17, 3, 0}, 33},
};

void expect_grey_result(const Image& image, const std::vector<uint8_t>& expected) {
  ASSERT_TRUE(image.IsGrayScale());
  EXPECT_EQ(indexes(image), expected);
}

TEST(GrayScale, WeighsTrueColourPixels) {
  const uint32_t n = static_cast<uint32_t>(std::size(kColours));
  // The colour index shifts by one per row, so each of the two rows holds every colour once but in
  // a different column.
  Image image = prep_test::true_colour_image(n, 2, [](uint32_t x, uint32_t y) {
    return kColours[(x + y) % std::size(kColours)].color;
  });
  std::vector<uint8_t> expected;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < n; ++x) expected.push_back(kColours[(x + y) % n].grey);
  ASSERT_TRUE(GrayScale(image));
  EXPECT_EQ(image.GetWidth(), n);
  EXPECT_EQ(image.GetHeight(), 2u);
  expect_grey_result(image, expected);
}

// Palette images take the grey level of each pixel's entry; odd widths catch
// unpacking faults at the end of rows.
TEST(GrayScale, WeighsPaletteEntriesAtEveryDepth) {
  for (const int bpp : {1, 4, 8}) {
    SCOPED_TRACE(bpp);
    std::vector<RGBQuad> palette;
    std::vector<uint8_t> greys;
    // The palette has 2, 16 or 256 entries, cycled through kColours; a width of 37 fills neither
    // whole bytes at 1 bit nor at 4 bits, so each row ends in a partly used byte.
    for (uint32_t i = 0; i < (1u << bpp); ++i) {
      palette.push_back(kColours[i % std::size(kColours)].color);
      greys.push_back(kColours[i % std::size(kColours)].grey);
    }
    const uint32_t width = 37;
    const uint32_t height = 5;
    auto index = [&](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 3) % palette.size()); };
    Image image = prep_test::palette_image(width, height, bpp, palette, index);
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) expected.push_back(greys[index(x, y)]);
    ASSERT_TRUE(GrayScale(image));
    EXPECT_EQ(image.GetWidth(), width);
    expect_grey_result(image, expected);
  }
}

TEST(GrayScale, LeavesGreyImagesAsTheyAre) {
  Image image = prep_test::grey_image(33, 9, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 4); });
  const std::vector<uint8_t> before = indexes(image);
  ASSERT_TRUE(GrayScale(image));
  expect_grey_result(image, before);
}

// An Image with no pixels is refused and stays invalid.
TEST(GrayScale, RefusesAnImageWithoutPixels) {
  Image image;
  EXPECT_FALSE(GrayScale(image));
  EXPECT_FALSE(image.IsValid());
}

// A successful conversion must leave the earlier error text in place.
TEST(GrayScale, KeepsTheImagesLastErrorText) {
  Image image = prep_test::true_colour_image(3, 3, [](uint32_t, uint32_t) { return RGBQuad{1, 2, 3, 0}; });
  image.SetLastError("earlier");
  ASSERT_TRUE(GrayScale(image));
  EXPECT_EQ(image.GetLastError(), "earlier");
}

}  // namespace
