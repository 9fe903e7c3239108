// Scaled drawing into a pixel block: orientation, interpolation when
// enlarging, area means when shrinking, nearest pixels without smoothing,
// clipping to the block, and the cases that draw nothing.
#include "imaging/scaled_draw.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/image.h"

namespace {

// Every canvas pixel starts as this, so a pixel that Draw leaves alone reads 255 in grey() and in
// the expected lists.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A grey 24-bit image from rows given top first.
Image grey_image(const std::vector<std::vector<uint8_t>>& rows_top_first) {
  Image image;
  const auto height = static_cast<uint32_t>(rows_top_first.size());
  // Needs at least one row, and every row at least as wide as the first, because the width is
  // taken from rows[0].
  const auto width = static_cast<uint32_t>(rows_top_first[0].size());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning
  // void.
  EXPECT_TRUE(image.Create(width, height, 24));
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = rows_top_first[row][x];
      // Image rows count from the bottom, so the first given row goes to y = height - 1: with two
      // rows, rows[0] lands at y 1.
      image.SetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(height - 1 - row), RGBQuad{v, v, v, 0});
    }
  return image;
}

struct Canvas {
  Canvas(int width, int height) : pixels(static_cast<size_t>(width) * height, kWhite) {
    // view points into the buffer of pixels, so pixels must not be resized while view is used, and
    // a copied Canvas's view still points at the original.
    view = PixelCanvas{pixels.data(), width, height, static_cast<size_t>(width)};
  }
  // The blue channel of each pixel, top row first (grey pictures).
  std::vector<int> grey() const {
    std::vector<int> out;
    // The low byte is blue (red is 0x00FF0000, as TopRowOfTheImageIsDrawnOnTop shows); grey pixels
    // have equal channels, so one is enough.
    for (uint32_t p : pixels) out.push_back(static_cast<int>(p & 0xFF));
    return out;
  }
  std::vector<uint32_t> pixels;
  PixelCanvas view;
};

TEST(ScaledDraw, GreyLevelsOfScaledRows) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    int width;
    bool smooth;
    std::vector<int> expected;
  };
  // The expected values fit sampling at (i + 0.5) * in / out - 0.5: enlarging {0, 255} to 4 reads
  // -0.25, 0.25, 0.75 and 1.25, clamped, giving 0, 63.75 to 64, 191.25 to 191, and 255; nearest
  // takes floor((i + 0.5) / 2) = 0, 0, 1, 1, and shrinking six to three takes 1, 3, 5.
  const Case cases[] = {
      {"same_size", {0, 255, 7}, 3, true, {0, 255, 7}},
      {"enlarged_interpolates", {0, 255}, 4, true, {0, 64, 191, 255}},
      {"enlarged_nearest", {0, 255}, 4, false, {0, 0, 255, 255}},
      {"halved_averages_pairs", {0, 0, 255, 255}, 2, true, {0, 255}},
      {"third_averages_all", {0, 255, 0}, 1, true, {85}},
      // Four pixels on three: each canvas pixel covers 4/3 of an image pixel.
      {"partial_coverage", {0, 120, 240, 60}, 3, true, {30, 180, 105}},
      {"shrunk_nearest", {0, 10, 20, 30, 40, 50}, 3, false, {10, 30, 50}},
  };
  // partial_coverage worked: pixel 0 covers [0, 4/3), (0 + 120/3) / (4/3) = 30; pixel 1 covers
  // [4/3, 8/3), (80 + 160) / (4/3) = 180; pixel 2 gives (80 + 60) / (4/3) = 105.
  for (const Case& c : cases) {
    Image image = grey_image({c.row});
    Canvas canvas(c.width, 1);
    EXPECT_EQ(Draw(image, canvas.view, 0, 0, c.width, 1, c.smooth), 1) << c.name;
    EXPECT_EQ(canvas.grey(), c.expected) << c.name;
  }
}

TEST(ScaledDraw, TopRowOfTheImageIsDrawnOnTop) {
  Image image;
  ASSERT_TRUE(image.Create(1, 2, 1));
  image.SetPaletteColor(0, RGBQuad{0, 0, 255, 0});  // red
  image.SetPaletteColor(1, RGBQuad{255, 0, 0, 0});  // blue
  // Image row 1 is the top, so palette 0 (red) must land in pixels[0]; the expected values read as
  // 0xAARRGGBB with full alpha.
  image.SetPixelIndex(0, 1, 0);                     // row 1 is the top row
  image.SetPixelIndex(0, 0, 1);
  Canvas canvas(1, 2);
  ASSERT_EQ(Draw(image, canvas.view, 0, 0, 1, 2, true), 1);
  EXPECT_EQ(canvas.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF}));
}

TEST(ScaledDraw, ClipsToTheCanvasAndLeavesTheRestAlone) {
  struct Case {
    const char* name;
    int x, y, width, height;
    std::vector<int> expected;  // 3 x 3, top row first
  };
  // over_top_left covers canvas rows and columns -2 to 1, so only indexes 0, 1, 3 and 4 change;
  // far_outside lies near INT_MIN, yet Draw still returns 1 and changes nothing.
  const Case cases[] = {
      {"inside", 1, 1, 2, 1, {255, 255, 255, 255, 50, 50, 255, 255, 255}},
      {"over_top_left", -2, -2, 4, 4, {50, 50, 255, 50, 50, 255, 255, 255, 255}},
      {"over_bottom_right", 2, 1, 10, 10, {255, 255, 255, 255, 255, 50, 255, 255, 50}},
      {"outside", 3, 0, 2, 2, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"far_outside", -2147483647, 0, 5, 5, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
  };
  const Image image = grey_image({{50, 50}, {50, 50}});
  for (const Case& c : cases) {
    Canvas canvas(3, 3);
    EXPECT_EQ(Draw(image, canvas.view, c.x, c.y, c.width, c.height, true), 1) << c.name;
    EXPECT_EQ(canvas.grey(), c.expected) << c.name;
  }
}

TEST(ScaledDraw, NothingToDraw) {
  const Image image = grey_image({{0}});
  const Image empty;
  struct Case {
    const char* name;
    const Image* image;
    int width, height;
  };
  // Draw returns 0 only for an empty image or a size that is not positive, leaving the canvas
  // white, whereas a placement off the canvas returns 1.
  const Case cases[] = {
      {"empty_image", &empty, 2, 2}, {"zero_width", &image, 0, 2}, {"zero_height", &image, 2, 0},
      {"negative_width", &image, -1, 2}};
  for (const Case& c : cases) {
    Canvas canvas(2, 2);
    EXPECT_EQ(Draw(*c.image, canvas.view, 0, 0, c.width, c.height, true), 0) << c.name;
    EXPECT_EQ(canvas.grey(), (std::vector<int>{255, 255, 255, 255})) << c.name;
  }
}

TEST(ScaledDraw, FineCheckerShrinksToMidGrey) {
  std::vector<std::vector<uint8_t>> rows(20, std::vector<uint8_t>(24));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = (x + y) % 2 ? 255 : 0;
  const Image image = grey_image(rows);
  Canvas canvas(12, 10);
  ASSERT_EQ(Draw(image, canvas.view, 0, 0, 12, 10, true), 1);
  // Each canvas pixel averages a 2 x 2 block of two 0s and two 255s, 127.5, which the expected 128
  // shows is rounded up.
  for (int v : canvas.grey()) EXPECT_EQ(v, 128);
}

}  // namespace
