// Faint regions: which regions of small index rasters merge into which
// neighbour, at the price of a boundary the fitted palette uses.
#include "prep/faint_regions.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep/fitted_palette.h"

namespace {

// Rows of digits, one index per pixel; the indexes' colours below.
std::vector<std::uint8_t> raster(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> pixels;
  for (const std::string& row : rows) {
    for (const char c : row) pixels.push_back(static_cast<std::uint8_t>(c - '0'));
  }
  return pixels;
}

// 0 white, 1 a white 10 levels darker, 2 black, 3 a mid grey, 4 the
// grey 12 levels lighter, 5 the transparent entry.
const std::array<int, 256> kColors = [] {
  std::array<int, 256> colors{};
  colors[0] = 0xffffff;
  colors[1] = 0xf5f5f5;
  colors[2] = 0x000000;
  colors[3] = 0x808080;
  colors[4] = 0x8c8c8c;
  colors[5] = 0xff00ff;
  return colors;
}();

struct Case {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
  int fixed_index;
};

TEST(MergeFaintRegions, MergesWhatCostsMoreBoundaryThanItShows) {
  const Case cases[] = {
      {"a faint speck joins its field", {"0000", "0110", "0110", "0000"}, {"0000", "0000", "0000", "0000"}, -1},
      {"a black dot stays", {"000", "020", "000"}, {"000", "020", "000"}, -1},
      {"a thin black line stays", {"00000", "22222", "00000"}, {"00000", "22222", "00000"}, -1},
      // A field of half white, half grey: neither is worth merging.
      {"large areas stay", {"000333", "000333", "000333", "000333"}, {"000333", "000333", "000333", "000333"}, -1},
      // The faint speck lies on the grey and the white: it takes the
      // nearer colour, the white.
      {"the nearest colour takes a speck in", {"00033", "00133", "00033"}, {"00033", "00033", "00033"}, -1},
      // It joins the larger side; the two sides then have one colour.
      {"a narrow band of a near shade joins a side", {"33333", "33333", "44444", "33333", "33333", "33333"},
       {"33333", "33333", "33333", "33333", "33333", "33333"}, -1},
      // Transparent pixels neither merge nor take a speck in; the speck
      // joins the white beside it.
      {"the transparent index is fixed", {"5500", "5510", "5550"}, {"5500", "5500", "5550"}, 5},
      {"a speck in transparency alone stays", {"555", "515", "555"}, {"555", "515", "555"}, 5},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> pixels = raster(c.before);
    const int width = static_cast<int>(c.before[0].size());
    const int height = static_cast<int>(c.before.size());
    ASSERT_TRUE(merge_faint_regions(pixels.data(), width, height, kColors, kFaintErrorPerEdge, c.fixed_index));
    EXPECT_EQ(pixels, raster(c.after)) << c.name;
  }
}

TEST(MergeFaintRegions, ABoundOfZeroMergesNothing) {
  std::vector<std::uint8_t> pixels = raster({"0000", "0110", "0000"});
  ASSERT_TRUE(merge_faint_regions(pixels.data(), 4, 3, kColors, 0));
  EXPECT_EQ(pixels, raster({"0000", "0110", "0000"}));
}

TEST(ColourDistanceSquared, IsTheMeanSquaredChannelDifference) {
  EXPECT_EQ(colour_distance_squared(0xffffff, 0x000000), 65025);
  EXPECT_EQ(colour_distance_squared(0x0a0000, 0x000000), 100.0 / 3);
  EXPECT_EQ(colour_distance_squared(0x123456, 0x123456), 0);
}

}  // namespace
