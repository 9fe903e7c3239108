// Colour reduction onto the standard palettes: the tables, the nearest-entry
// rule with its ties, and what DecreaseBpp does to images of every depth.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep/decrease_bpp.h"
#include "prep/standard_palette.h"
#include "prep_images.h"

namespace {

using prep_test::indexes;

// The low byte of value goes to the first field and the high byte to the third, with the reserved
// byte zero; rgb(0x800000), for example, gives {0, 0, 0x80, 0}.
RGBQuad rgb(int value) {
  return RGBQuad{uint8_t(value & 0xff), uint8_t((value >> 8) & 0xff), uint8_t((value >> 16) & 0xff), 0};
}

RGBQuad grey(uint8_t level) { return RGBQuad{level, level, level, 0}; }

// Each depth gets a 3 x 2 image with the standard palette, and only the table rows tagged with
// that depth are checked against it.
TEST(StandardPalette, EntriesAsTabled) {
  struct Entry {
    int bpp;
    uint32_t index;
    int rgb;
  };
  const Entry entries[] = {
      {1, 0, 0x000000},   {1, 1, 0xffffff},   {4, 0, 0x000000},   {4, 1, 0x800000},   {4, 6, 0x008080},
      {4, 7, 0xc0c0c0},   {4, 8, 0x808080},   {4, 9, 0xff0000},   {4, 12, 0x0000ff},  {4, 15, 0xffffff},
      {8, 0, 0x000000},   {8, 1, 0x800000},   {8, 7, 0xc0c0c0},   {8, 8, 0xc0dcc0},   {8, 9, 0xa6caf0},
      {8, 10, 0xfff0d4},  {8, 15, 0xffaa25},  {8, 16, 0xffaa00},  {8, 21, 0x503200},  {8, 40, 0xfe0000},
      {8, 45, 0x500000},  {8, 76, 0xfe00fe},  {8, 99, 0x5725ff},  {8, 112, 0x0000fe}, {8, 137, 0x0092dc},
      {8, 148, 0x00fefe}, {8, 171, 0x25ff57}, {8, 184, 0x00fe00}, {8, 190, 0xe3ffd4}, {8, 220, 0xfefe00},
      {8, 225, 0x505000}, {8, 226, 0xf2f2f2}, {8, 235, 0x868686}, {8, 245, 0x0e0e0e}, {8, 246, 0xfffbf0},
      {8, 247, 0xa0a0a4}, {8, 248, 0x808080}, {8, 249, 0xff0000}, {8, 250, 0x00ff00}, {8, 251, 0xffff00},
      {8, 252, 0x0000ff}, {8, 253, 0xff00ff}, {8, 254, 0x00ffff}, {8, 255, 0xffffff},
  };
  for (const int bpp : {1, 4, 8}) {
    Image image;
    ASSERT_TRUE(image.Create(3, 2, bpp));
    SetStdPalette(image);
    for (const Entry& e : entries) {
      if (e.bpp != bpp) continue;
      EXPECT_EQ(image.GetPaletteColor(e.index), rgb(e.rgb)) << bpp << " bits, entry " << e.index;
    }
  }
  // The twenty greys run from F2 down in steps of 12 per channel.
  for (uint32_t i = 226; i <= 245; ++i) {
    // Worked ends: entry 226 is 0xf2 and entry 245 is 0xf2 - 12 * 19 = 0x0e, matching the 0x0e0e0e
    // row of the table above.
    EXPECT_EQ(standard_palette_color(8, i), grey(uint8_t(0xf2 - 12 * (i - 226)))) << i;
  }
}

// SetStdPalette gives a 24-bit image no palette yet still drops its nearest-colour cache, while an
// empty image keeps even the cache.
TEST(StandardPalette, LeavesOtherDepthsAndEmptyImagesAloneButForTheCache) {
  Image colour = prep_test::true_colour_image(2, 2, [](uint32_t, uint32_t) { return rgb(0x102030); });
  // The cache is primed as valid so the test can see whether SetStdPalette invalidates it.
  colour.nearest_color_cache() = {true, rgb(1), 9};
  SetStdPalette(colour);
  EXPECT_EQ(colour.GetNumColors(), 0u);
  EXPECT_FALSE(colour.nearest_color_cache().valid);

  Image empty;
  empty.nearest_color_cache() = {true, rgb(1), 9};
  SetStdPalette(empty);
  EXPECT_TRUE(empty.nearest_color_cache().valid);
}

// The expected nearest index for one colour under the 8-bit and under the 4-bit standard palette.
struct NearestCase {
  int rgb;
  uint8_t index8;
  uint8_t index4;
};

// Ties go to the lowest index; an exact match wins over an earlier entry one
// unit away.
const NearestCase kNearest[] = {
    {0xff0000, 249, 9},   {0xfe0000, 40, 9},    {0x000000, 0, 0},     {0xffffff, 255, 15},  {0x808080, 248, 8},
    {0xc0c0c0, 7, 7},     {0xa0a0a4, 247, 7},   {0x00ff00, 250, 10},  {0x0000ff, 252, 12},  {0xffff00, 251, 11},
    {0xff00ff, 253, 13},  {0x00ffff, 254, 14},  {0xfefe00, 220, 11},  {0x0000fe, 112, 12},  {0x800000, 1, 1},
    {0x070707, 0, 0},     {0x080808, 245, 0},   {0xf1f2f3, 226, 15},  {0x123456, 141, 4},   {0xc1dbc2, 8, 7},
};

// The same colours are looked up at both depths, so one table row checks both palettes.
TEST(GetNearestIndex, PicksTheClosestEntryWithTiesToTheLowest) {
  for (const int bpp : {8, 4}) {
    Image image;
    ASSERT_TRUE(image.Create(1, 1, bpp));
    SetStdPalette(image);
    for (const NearestCase& c : kNearest) {
      EXPECT_EQ(GetNearestIndex(image, rgb(c.rgb)), bpp == 8 ? c.index8 : c.index4)
          << std::hex << c.rgb << " at " << std::dec << bpp << " bits";
    }
  }
}

TEST(GetNearestIndex, RemembersTheLastColourUntilAPaletteIsSet) {
  Image image;
  ASSERT_TRUE(image.Create(1, 1, 4));
  SetStdPalette(image);
  RGBQuad red = rgb(0xff0000);
  // A non-zero reserved byte shows that the cache compares it along with the three colour bytes.
  red.reserved = 7;
  EXPECT_EQ(GetNearestIndex(image, red), 9);
  const Image::NearestColorCache& cache = image.nearest_color_cache();
  EXPECT_TRUE(cache.valid);
  EXPECT_EQ(cache.color, red) << "all four bytes are kept";
  EXPECT_EQ(cache.index, 9);

  // The cached answer stands even when it would no longer be the nearest.
  image.nearest_color_cache().index = 3;
  // The forged index 3 comes back although entry 9 is nearer, so a cache hit skips the search
  // entirely.
  EXPECT_EQ(GetNearestIndex(image, red), 3);
  red.reserved = 0;
  EXPECT_EQ(GetNearestIndex(image, red), 9) << "another reserved byte is another colour";
  image.nearest_color_cache().index = 3;
  SetStdPalette(image);
  // SetStdPalette invalidated the cache, so the forged 3 is gone and the search runs again.
  EXPECT_EQ(GetNearestIndex(image, red), 9);

  Image no_palette = prep_test::true_colour_image(1, 1, [](uint32_t, uint32_t) { return grey(9); });
  // With no palette, or no image at all, the answer is index 0.
  EXPECT_EQ(GetNearestIndex(no_palette, rgb(0xffffff)), 0);
  Image empty;
  EXPECT_EQ(GetNearestIndex(empty, rgb(0xffffff)), 0);
}

// Every grey level at 4 bits: black up to 64 (a tie with #808080 at 64),
// grey up to 159, silver from 160 (a tie with #808080 at 160) to 223,
// white from 224.
TEST(DecreaseBpp, GreyLevelsFallIntoFourBands) {
  // Column x holds grey level x, so each level from 0 to 255 appears exactly once.
  Image image = prep_test::true_colour_image(256, 1, [](uint32_t x, uint32_t) { return grey(uint8_t(x)); });
  ASSERT_TRUE(DecreaseBpp(image, 4));
  ASSERT_EQ(image.GetBpp(), 4);
  for (uint32_t g = 0; g < 256; ++g) {
    // Both ties go to the lower index: black (0) beats grey (8) at 64 and silver (7) beats grey at
    // 160; 224 is the first level past the silver/white midpoint 223.5.
    const uint8_t expected = g <= 64 ? 0 : g <= 159 ? 8 : g <= 223 ? 7 : 15;
    EXPECT_EQ(image.GetPixelIndex(int32_t(g), 0), expected) << "grey " << g;
  }
}

// Odd widths and several rows catch packing faults; colours repeat and
// alternate so that the cache is hit and missed.
TEST(DecreaseBpp, MapsEveryPixelOfEveryDepthOntoTheStandardPalette) {
  const uint32_t n = static_cast<uint32_t>(std::size(kNearest));
  // Pairs of columns share a colour so the second pixel of each pair hits the cache, and 3 * y
  // shifts each row so rows differ.
  auto which = [n](uint32_t x, uint32_t y) { return (x / 2 + 3 * y) % n; };
  const uint32_t width = 37;
  const uint32_t height = 3;
  std::vector<RGBQuad> palette;
  for (const NearestCase& c : kNearest) palette.push_back(rgb(c.rgb));
  // Padding with black fills the 8-bit table, while the first 20 entries are the test colours so
  // that pixel index which(x, y) shows kNearest[which(x, y)].
  palette.resize(256, rgb(0x000000));

  struct Source {
    const char* name;
    Image image;
  };
  Source sources[] = {
      {"24 bits", prep_test::true_colour_image(width, height,
                                               [&](uint32_t x, uint32_t y) { return rgb(kNearest[which(x, y)].rgb); })},
      {"8 bits", prep_test::palette_image(width, height, 8, palette,
                                          [&](uint32_t x, uint32_t y) { return uint8_t(which(x, y)); })},
  };
  for (Source& source : sources) {
    for (const int bpp : {8, 4}) {
      // An 8-bit source is only reduced to 4 bits; equal depths are covered by the next test.
      if (bpp == source.image.GetBpp()) continue;
      SCOPED_TRACE(std::string(source.name) + " to " + std::to_string(bpp));
      // Each target depth starts from a fresh copy of the source, not from the previous result.
      Image image = source.image;
      ASSERT_TRUE(DecreaseBpp(image, bpp));
      EXPECT_EQ(image.GetBpp(), bpp);
      EXPECT_EQ(image.GetWidth(), width);
      EXPECT_EQ(image.GetHeight(), height);
      // After reduction the image carries exactly the standard palette of the target depth.
      for (uint32_t i = 0; i < image.GetNumColors(); ++i) EXPECT_EQ(image.GetPaletteColor(i), standard_palette_color(bpp, i));
      std::vector<uint8_t> expected;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          expected.push_back(bpp == 8 ? kNearest[which(x, y)].index8 : kNearest[which(x, y)].index4);
      EXPECT_EQ(indexes(image), expected);
      // With 3 rows the last row starts at 2 * 100 / 3, which integer division makes 66.
      EXPECT_EQ(image.GetProgress(), 66) << "the last row starts at (height - 1) * 100 / height";
    }
  }
}

TEST(DecreaseBpp, EqualOrShallowerImagesAreLeftAsTheyAre) {
  const std::vector<RGBQuad> own = {rgb(0x123456), rgb(0xabcdef), rgb(0x00ff00), rgb(0x777777)};
  struct Case {
    const char* name;
    int source_bpp;
    int target_bpp;
    bool result;
    const char* error;
  };
  const Case cases[] = {
      {"8 bits with its own palette to 8", 8, 8, true, ""},
      {"4 bits with its own palette to 4", 4, 4, true, ""},
      {"1 bit to 8", 1, 8, false, "DecreaseBpp: target BPP greater than source BPP"},
      {"1 bit to 4", 1, 4, false, "DecreaseBpp: target BPP greater than source BPP"},
      {"4 bits to 8", 4, 8, false, "DecreaseBpp: target BPP greater than source BPP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 1-bit image can hold only the first two colours; the others take four.
    const std::vector<RGBQuad> palette(own.begin(), own.begin() + (c.source_bpp == 1 ? 2 : 4));
    Image image = prep_test::palette_image(5, 3, c.source_bpp, palette,
                                           [&](uint32_t x, uint32_t y) { return uint8_t((x + y) % palette.size()); });
    const Image before = image;
    EXPECT_EQ(DecreaseBpp(image, c.target_bpp), c.result);
    EXPECT_EQ(image.GetLastError(), c.error);
    EXPECT_EQ(image.GetBpp(), c.source_bpp);
    // Even when the call returns true, an image already at the target depth keeps its own palette
    // rather than the standard one.
    EXPECT_EQ(image.GetPalette(), before.GetPalette());
    EXPECT_EQ(indexes(image), indexes(before));
  }

  Image empty;
  // An empty image fails without setting an error message.
  EXPECT_FALSE(DecreaseBpp(empty, 8));
  EXPECT_EQ(empty.GetLastError(), "");
}

TEST(DecreaseBpp, EscapeLeavesTheUnconvertedRowsAtZeroAndStillReplaces) {
  Image image = prep_test::true_colour_image(4, 3, [](uint32_t, uint32_t) { return rgb(0xffffff); });
  // The escape flag is raised before the call, yet the reduction still reports success and
  // replaces the image.
  image.SetEscape(1);
  EXPECT_TRUE(DecreaseBpp(image, 4));
  EXPECT_EQ(image.GetBpp(), 4);
  // All 12 pixels are index 0 although white maps to 15, so no row was converted.
  EXPECT_EQ(indexes(image), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(image.GetEscape(), 1) << "the image keeps its own flag";
}

// A page large enough to be reduced in row bands on several threads gives
// the indexes of a search per pixel, and leaves the cache holding the last
// pixel's colour as one pass over the rows would.
TEST(DecreaseBpp, RowBandsGiveTheIndexesOfOnePass) {
  // 1300 x 900 is the size the comment above relies on to split the rows into bands.
  const uint32_t width = 1300;
  const uint32_t height = 900;
  const auto colour = [](uint32_t x, uint32_t y) {
    return RGBQuad{prep_test::noise(x / 3, y, 1), prep_test::noise(x / 3, y, 2), prep_test::noise(x / 5, y / 2, 3), 0};
  };
  for (const int bpp : {8, 4}) {
    Image image = prep_test::true_colour_image(width, height, colour);
    Image expected;
    ASSERT_TRUE(expected.Create(width, height, bpp));
    SetStdPalette(expected);
    // The reference runs GetNearestIndex pixel by pixel in plain row order on a separate image
    // with the standard palette.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        expected.SetPixelIndex(int32_t(x), int32_t(y), GetNearestIndex(expected, colour(x, y)));
    ASSERT_TRUE(DecreaseBpp(image, bpp));
    // EXPECT_TRUE on the comparison keeps a failure from printing both vectors of 1,170,000
    // entries.
    EXPECT_TRUE(indexes(image) == indexes(expected)) << bpp << " bits";
    const Image::NearestColorCache& cache = image.nearest_color_cache();
    EXPECT_TRUE(cache.valid);
    // The cache must end on the bottom-right pixel, the last one a single pass over the rows would
    // visit.
    EXPECT_EQ(cache.color, colour(width - 1, height - 1));
    EXPECT_EQ(cache.index, expected.GetPixelIndex(int32_t(width - 1), int32_t(height - 1)));
  }
}

// The reduction searches only the entries that can be nearest within a cell
// of colour space; colours on a lattice through every cell, its edges
// included, find what the search over the whole palette finds.
TEST(DecreaseBpp, ColoursThroughoutTheSpaceFindTheEntryOfTheFullSearch) {
  std::vector<uint8_t> levels;
  // Multiples of 5 from 0 to 255 give 52 levels spread evenly across each channel.
  for (int level = 0; level < 256; level += 5) levels.push_back(uint8_t(level));
  for (int edge = 16; edge < 256; edge += 16) {
    // Each pair straddles a multiple of 16, adding 30 levels for 82 in all, duplicates such as 15
    // and 240 included.
    levels.push_back(uint8_t(edge - 1));
    levels.push_back(uint8_t(edge));
  }
  const auto n = static_cast<uint32_t>(levels.size());
  // x % n picks the first channel's level, x / n the second and y the third, so every combination
  // of three levels appears exactly once.
  const auto colour = [&](uint32_t x, uint32_t y) { return RGBQuad{levels[x % n], levels[x / n], levels[y], 0}; };
  for (const int bpp : {8, 4}) {
    // The image is 82 * 82 = 6724 pixels wide and 82 rows high.
    Image image = prep_test::true_colour_image(n * n, n, colour);
    Image expected;
    ASSERT_TRUE(expected.Create(n * n, n, bpp));
    SetStdPalette(expected);
    // The full-palette search per pixel is the reference the restricted search in DecreaseBpp must
    // match.
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n * n; ++x)
        expected.SetPixelIndex(int32_t(x), int32_t(y), GetNearestIndex(expected, colour(x, y)));
    ASSERT_TRUE(DecreaseBpp(image, bpp));
    EXPECT_TRUE(indexes(image) == indexes(expected)) << bpp << " bits";
  }
}

}  // namespace
