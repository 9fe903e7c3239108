// Palettes fitted to the image: the two filters against plain definitions
// on random data, and FitPalette on images with a known number of colours.
#include "prep/fitted_palette.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Clamps a neighbour coordinate into 0..size-1, so a window that runs past an edge repeats the
// border pixel; with size 7, -2 becomes 0 and 8 becomes 6.
int clamped(int v, int size) { return std::clamp(v, 0, size - 1); }

// A fixed seed gives every run the same bytes, each below `values`; small values make equal
// samples in one window common.
std::vector<uint8_t> random_bytes(size_t n, int values, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() % values);
  return bytes;
}

// The median of each channel by sorting the window.
std::vector<uint8_t> median_by_sorting(const std::vector<uint8_t>& in, int w, int h, int r) {
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        std::vector<uint8_t> window;
        for (int dy = -r; dy <= r; ++dy) {
          for (int dx = -r; dx <= r; ++dx) window.push_back(in[(clamped(y + dy, h) * w + clamped(x + dx, w)) * 4 + c]);
        }
        std::sort(window.begin(), window.end());
        // Channel 3 is copied from the centre pixel; the others take element size/2 of the
        // odd-sized window, e.g. the fifth of nine for r = 1, which is the exact median.
        out[(y * w + x) * 4 + c] = c == 3 ? in[(y * w + x) * 4 + 3] : window[window.size() / 2];
      }
    }
  }
  return out;
}

// The most frequent index of each window by counting, the fixed index
// left as it is and out of every count.
std::vector<uint8_t> majority_by_counting(const std::vector<uint8_t>& in, int w, int h, int r, int fixed = -1) {
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (in[y * w + x] == fixed) {
        out[y * w + x] = in[y * w + x];
        continue;
      }
      std::map<int, int> counts;
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          const int index = in[clamped(y + dy, h) * w + clamped(x + dx, w)];
          if (index != fixed) ++counts[index];
        }
      }
      int best = 0;
      int most = 0;
      for (const auto& [index, count] : counts) {
        if (count > most) best = index, most = count;  // the map runs in index order: ties keep the lowest
      }
      const uint8_t own = in[y * w + x];
      // The pixel keeps its own index whenever that ties the highest count, and only otherwise
      // takes the lowest most frequent index; e.g. counts {1: 4, 2: 4, 3: 1} with own index 2 keep
      // 2, with own index 3 give 1.
      out[y * w + x] = counts[own] == most ? own : static_cast<uint8_t>(best);
    }
  }
  return out;
}

TEST(MedianFilter, AgreesWithSortingOnRandomImages) {
  struct Case {
    int w, h, r, values;
  };
  // 1 x 7 and 9 x 1 clamp every neighbour on one axis, and r = 3 on 6 x 5 makes the window larger
  // than the image.
  for (const Case c : {Case{13, 9, 1, 256}, Case{17, 11, 2, 256}, Case{1, 7, 2, 5}, Case{9, 1, 1, 3}, Case{6, 5, 3, 256}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r);
    const std::vector<uint8_t> in = random_bytes(static_cast<size_t>(c.w) * c.h * 4, c.values, c.w * 31 + c.r);
    std::vector<uint8_t> out(in.size());
    median_filter_rgba(in.data(), out.data(), c.w, c.h, c.r);
    EXPECT_EQ(out, median_by_sorting(in, c.w, c.h, c.r));
  }
}

TEST(MajorityFilter, AgreesWithCountingOnRandomIndexes) {
  struct Case {
    int w, h, r, values, fixed;
  };
  // The cases with fixed 0, 3 and 1 check that the fixed index is skipped; 40 values with 25
  // samples per window make ties between single counts frequent, which tests the tie rule.
  for (const Case c : {Case{13, 9, 1, 3, -1}, Case{17, 11, 2, 4, -1}, Case{20, 12, 2, 40, -1}, Case{1, 6, 1, 2, -1},
                       Case{7, 1, 2, 3, -1}, Case{13, 9, 1, 3, 0}, Case{17, 11, 2, 4, 3}, Case{1, 6, 1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.r << " fixed " << c.fixed);
    const std::vector<uint8_t> in = random_bytes(static_cast<size_t>(c.w) * c.h, c.values, c.h * 7 + c.values);
    std::vector<uint8_t> out(in.size());
    majority_filter(in.data(), out.data(), c.w, c.h, c.r, c.fixed);
    EXPECT_EQ(out, majority_by_counting(in, c.w, c.h, c.r, c.fixed));
  }
}

TEST(MajorityFilter, MergesSpecksAndKeepsBroadShapes) {
  // A 2 x 2 speck of index 7 inside index 1; a band of index 2 eight rows wide.
  const int w = 20, h = 16;
  std::vector<uint8_t> in(w * h, 1);
  for (int y = 8; y < 16; ++y) std::fill_n(in.begin() + y * w, w, 2);
  for (int y = 3; y < 5; ++y) std::fill_n(in.begin() + y * w + 5, 2, 7);
  std::vector<uint8_t> out(in.size());
  majority_filter(in.data(), out.data(), w, h, 2);
  EXPECT_EQ(std::count(out.begin(), out.end(), 7), 0);
  // With r = 2 the speck fills at most 4 of 25 samples, so it vanishes; the band keeps exactly its
  // rows, since at row 8 the window holds 15 samples of index 2 against 10 of index 1, and at row
  // 7 only 10 against 15.
  EXPECT_EQ(std::count(out.begin(), out.end(), 2), 8 * w);
}

// An image whose pixels take `colours` distinct colours in regions of
// 6 x 6 pixels, so that the filters keep every region.
Image image_of_colours(const std::vector<RGBQuad>& colours, uint32_t width = 48, uint32_t height = 36) {
  // Each 6 x 6 region takes colour (x / 6 + 3 * (y / 6)) % size; pixel (13, 7) lies in region
  // column 2, row 1, so colour 5 modulo the count.
  Image image;
  image.Create(width, height, 24);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image.SetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(y), colours[(x / 6 + 3 * (y / 6)) % colours.size()]);
    }
  }
  return image;
}

// Counts the palette indexes pixels really use, not the palette's length.
std::set<uint8_t> used_indexes(const Image& image) {
  std::set<uint8_t> used;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) used.insert(image.GetPixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(y)));
  }
  return used;
}

TEST(FitPalette, AnImageOfNoMoreColoursThanAskedKeepsEveryPixel) {
  const std::vector<RGBQuad> all = {{255, 255, 255, 0}, {30, 80, 200, 0}, {20, 130, 240, 0}, {0, 0, 0, 0},
                                    {90, 200, 60, 0},   {200, 40, 120, 0}, {128, 128, 128, 0}, {10, 240, 250, 0}};
  // At most 8 colours with 16 asked, so the fit has room for each, and every pixel's colour must
  // equal the 24-bit original exactly.
  for (const size_t count : {2u, 3u, 5u, 8u}) {
    SCOPED_TRACE(count);
    const std::vector<RGBQuad> colours(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
    Image original = image_of_colours(colours);
    Image image = image_of_colours(colours);
    PaletteFitting fitting;
    fitting.colors = 16;
    ASSERT_TRUE(FitPalette(image, fitting)) << image.GetLastError();
    EXPECT_EQ(image.GetBpp(), 8);
    ASSERT_EQ(used_indexes(image).size(), count);
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
        ASSERT_EQ(image.GetPixelColor(px, py), original.GetPixelColor(px, py)) << x << "," << y;
      }
    }
  }
}

TEST(FitPalette, NeverUsesMoreColoursThanAsked) {
  std::vector<RGBQuad> colours;
  // 40 colours over a 240 x 48 image give 40 regions across and 8 down, which uses all 40; each
  // count asked is lower, so the fit has to reduce.
  for (int i = 0; i < 40; ++i) colours.push_back(RGBQuad{static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * 37 % 256), 0});
  for (const int asked : {2, 7, 16}) {
    Image image = image_of_colours(colours, 240, 48);
    PaletteFitting fitting;
    fitting.colors = asked;
    ASSERT_TRUE(FitPalette(image, fitting));
    EXPECT_LE(used_indexes(image).size(), static_cast<size_t>(asked));
    EXPECT_GE(used_indexes(image).size(), 2u);
  }
}

TEST(FitPalette, SameImageSameResult) {
  // Seeded noise fills one image and a copy; fitting both with default settings must give equal
  // palettes and equal first 64 bytes in every row.
  std::mt19937 rng(5);
  Image first;
  first.Create(64, 40, 24);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      first.SetPixelColor(x, y, RGBQuad{static_cast<uint8_t>(x * 4 + rng() % 20), static_cast<uint8_t>(y * 6),
                                        static_cast<uint8_t>(rng() % 256), 0});
    }
  }
  Image second = first;
  ASSERT_TRUE(FitPalette(first, PaletteFitting{}));
  ASSERT_TRUE(FitPalette(second, PaletteFitting{}));
  EXPECT_EQ(first.GetPalette(), second.GetPalette());
  for (uint32_t y = 0; y < 40; ++y) {
    EXPECT_TRUE(std::equal(first.GetBits(y), first.GetBits(y) + 64, second.GetBits(y)));
  }
}

// A shape on a transparent background, as a load that keeps the alpha
// gives it, painted over white: columns from 32 on transparent (alpha 0,
// and 100 in 28 to 31, over green), column 27 red at alpha 200, the rest
// opaque, in `colour_of` its column and row.
template <typename ColourOf>
Image shape_on_transparency(ColourOf colour_of) {
  Image image;
  image.Create(48, 36, 24);
  image.CreateAlpha();
  for (uint32_t y = 0; y < 36; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      const uint8_t alpha = x >= 32 ? 0 : x >= 28 ? 100 : x == 27 ? 200 : 255;
      RGBQuad colour = x >= 28 ? RGBQuad{0, 255, 0, 0} : x == 27 ? RGBQuad{0, 0, 255, 0} : colour_of(x, y);
      // Each channel is blended over white with rounding, (s * a + 255 * (255 - a) + 127) / 255;
      // red 0 at alpha 100 gives 39652 / 255 = 155, and the red edge at alpha 200 keeps red 255
      // and gets blue and green 55.
      for (uint8_t* sample : {&colour.blue, &colour.green, &colour.red}) {
        *sample = static_cast<uint8_t>((*sample * alpha + 255 * (255 - alpha) + 127) / 255);
      }
      image.SetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
      // The alpha goes into its own row buffer beside the colour.
      image.GetAlphaRow(y)[x] = alpha;
    }
  }
  return image;
}

TEST(FitPalette, TransparentPixelsTakeTheEntryAfterTheFittedColoursAndNoColour) {
  std::mt19937 rng(3);
  // Blue, then red up to the red edge.
  const auto flat = [](uint32_t x, uint32_t) { return x < 13 ? RGBQuad{255, 0, 0, 0} : RGBQuad{0, 0, 255, 0}; };
  const auto noisy = [&](uint32_t x, uint32_t) {
    const auto noise = static_cast<uint8_t>(rng() % 40);
    return x < 13 ? RGBQuad{static_cast<uint8_t>(215 + noise), noise, noise, 0}
                  : RGBQuad{noise, noise, static_cast<uint8_t>(215 + noise), 0};
  };
  struct Case {
    const char* name;
    Image image;
    int asked;
    size_t fitted;  // 0: up to the number asked
  };
  // The flat shape has exactly two opaque colours, so with 4 asked its transparent entry must be
  // index 2; the noisy shapes only bound it between 2 and the count asked.
  Case cases[] = {{"flat", shape_on_transparency(flat), 4, 2},
                  {"noisy", shape_on_transparency(noisy), 6, 0},
                  {"noisy, 256 asked", shape_on_transparency(noisy), 256, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteFitting fitting;
    fitting.colors = c.asked;
    ASSERT_TRUE(FitPalette(c.image, fitting));
    const int transparent = c.image.GetTransparentIndex();
    if (c.fitted) {
      EXPECT_EQ(transparent, static_cast<int>(c.fitted));
    }
    ASSERT_GE(transparent, 2);
    // With 256 asked the fitted colours must still leave one of the 256 slots for the transparent
    // entry.
    ASSERT_LE(transparent, std::min(c.asked, 255));
    EXPECT_EQ(c.image.GetPaletteColor(static_cast<uint32_t>(transparent)), kTransparentEntryColor);
    // Opaque shape colours keep green below 40 and the edge 55, while columns 28 on blend to green
    // 255 or white, so green under 64 shows no entry was fitted to transparent pixels.
    for (int i = 0; i < transparent; ++i) {
      const RGBQuad entry = c.image.GetPaletteColor(static_cast<uint32_t>(i));
      EXPECT_LT(entry.green, 64) << "entry " << i << " has the white the transparent pixels show in it";
    }
    for (uint32_t y = 0; y < 36; ++y) {
      for (uint32_t x = 0; x < 48; ++x) {
        const uint8_t index = c.image.GetPixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Exactly the columns with alpha 100 or 0 take the transparent index; column 27 at alpha
        // 200 counts as opaque and must map to an entry whose red is above 200.
        ASSERT_EQ(index == transparent, x >= 28) << "pixel " << x << "," << y;
        if (x == 27) {
          ASSERT_GT(c.image.GetPaletteColor(index).red, 200) << "the edge pixel is red again, at " << y;
        }
      }
    }
  }
}

TEST(FitPalette, RefusesColourCountsOutOfRangeAndEmptyImages) {
  // 0 and 1 are below two colours and 257 does not fit an 8-bit palette; each refusal must leave
  // the image at 24 bits with an error text, and an image without pixels is refused as well.
  for (const int colors : {0, 1, 257}) {
    Image image = image_of_colours({{0, 0, 0, 0}, {255, 255, 255, 0}});
    PaletteFitting fitting;
    fitting.colors = colors;
    EXPECT_FALSE(FitPalette(image, fitting));
    EXPECT_EQ(image.GetBpp(), 24) << "unchanged";
    EXPECT_FALSE(image.GetLastError().empty());
  }
  Image empty;
  EXPECT_FALSE(FitPalette(empty, PaletteFitting{}));
}

}  // namespace
