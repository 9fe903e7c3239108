// The 256-colour filter: images the flow leaves alone, the grey conversion
// in front of it, the escape flag, and whole results checked value for
// value against an independent implementation (curvature_reference.py).
#include "prep/curvature_smooth.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep/grayscale.h"
#include "prep_images.h"
#include "support/test_support.h"

namespace {

using prep_test::indexes;

// The reference's smoothing of a grey image, and the lowest and highest
// values it reached before truncation and clamping.
struct ReferenceResult {
  std::vector<uint8_t> levels;
  double lowest = 0;
  double highest = 0;
};

ReferenceResult reference_smoothing(const Image& grey) {
  test_support::TempDir dir;
  prep_test::write_pgm(grey, dir / "in.pgm");
  std::string output;
  const int rc = test_support::run_command(test_support::python() + " '" LINOVRA_TESTS_DIR
                                           "/prep/curvature_reference.py' '" + (dir / "in.pgm").string() + "' '" +
                                           (dir / "out.pgm").string() + "'",
                                           &output);
  EXPECT_EQ(rc, 0) << output;
  ReferenceResult result;
  std::istringstream(output) >> result.lowest >> result.highest;
  result.levels = prep_test::read_pgm_levels(dir / "out.pgm", grey.GetWidth(), grey.GetHeight());
  return result;
}

Image grey(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& level) {
  return prep_test::grey_image(width, height, level);
}

// Rows top first.
Image grey_rows(const std::vector<std::vector<uint8_t>>& rows) {
  const auto height = static_cast<uint32_t>(rows.size());
  return grey(static_cast<uint32_t>(rows[0].size()), height,
              [&](uint32_t x, uint32_t y) { return rows[height - 1 - y][x]; });
}

int disc_distance(uint32_t x, uint32_t y) {
  const int dx = int(x) - 8;
  const int dy = int(y) - 6;
  return dx * dx + dy * dy;
}

TEST(CurvatureSmooth, UniformImagesOfAnyShapeStayAsTheyAre) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {6, 5}};
  for (const auto& [width, height] : sizes) {
    for (const uint8_t level : {0, 77, 255}) {
      Image image = grey(width, height, [&](uint32_t, uint32_t) { return level; });
      ASSERT_TRUE(CurvatureSmooth(image));
      EXPECT_EQ(indexes(image), std::vector<uint8_t>(width * height, level)) << width << "x" << height;
      EXPECT_EQ(image.GetProgress(), 100);
    }
  }
}

// Inside a ramp the differences are exact and the flow is zero; the
// replicated borders bend it, and that reaches one pixel further per step,
// so after 80 steps every column more than 80 from a border is untouched.
TEST(CurvatureSmooth, ALinearRampChangesOnlyNearItsBorders) {
  const uint32_t width = 200;
  Image image = grey(width, 3, [](uint32_t x, uint32_t) { return uint8_t(20 + x); });
  ASSERT_TRUE(CurvatureSmooth(image));
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 81; x < width - 81; ++x) EXPECT_EQ(image.GetPixelIndex(x, y), 20 + x) << x;
    EXPECT_LT(image.GetPixelIndex(width - 1, y), 20 + width - 1) << "the right border sinks";
  }
}

// Random levels, edges and a disc in small and degenerate shapes (every
// neighbour of a 1 x n image clamps), and two patterns whose values
// overshoot 0..255 during the flow.
TEST(CurvatureSmooth, AgreesWithTheReferenceValueForValue) {
  const std::vector<std::vector<uint8_t>> overshoot = {
      {255, 255, 0, 0, 255}, {255, 0, 0, 255, 0}, {0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}};
  std::vector<std::vector<uint8_t>> undershoot = overshoot;
  for (auto& row : undershoot)
    for (uint8_t& v : row) v = uint8_t(255 - v);
  struct Case {
    const char* name;
    Image image;
    int leaves_range;  // -1 below 0, 1 above 255, 0 stays inside
  };
  Case cases[] = {
      {"noise 13 x 9", grey(13, 9, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 5); }), 0},
      {"noise 1 x 1", grey(1, 1, [](uint32_t, uint32_t) { return uint8_t(91); }), 0},
      {"noise 1 x 7", grey(1, 7, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 6); }), 0},
      {"noise 7 x 1", grey(7, 1, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 7); }), 0},
      {"noise 2 x 2", grey(2, 2, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 8); }), 0},
      {"diagonal edge", grey(10, 8, [](uint32_t x, uint32_t y) { return uint8_t(x + 2 * y < 12 ? 30 : 220); }), 0},
      {"disc", grey(16, 12, [](uint32_t x, uint32_t y) { return uint8_t(disc_distance(x, y) < 20 ? 0 : 250); }), 0},
      {"scan", grey(24, 18, [](uint32_t x, uint32_t y) { return prep_test::scan_level(x, y, 24, 18, 3); }), 0},
      // Blank margins: columns and rows that stay flat to the end, flat
      // ends of different levels on the two sides, and rows whose flat ends
      // differ from their neighbours'.
      {"patch on a blank page", grey(180, 170, [](uint32_t x, uint32_t y) {
         return x >= 85 && x < 95 && y >= 80 && y < 88 ? prep_test::noise(x, y, 9) : uint8_t(247);
       }), 0},
      {"two flat sides", grey(40, 30, [](uint32_t x, uint32_t y) {
         return x < 15 ? uint8_t(30) : x >= 25 ? uint8_t(200 + y % 2) : prep_test::noise(x, y, 10);
       }), 0},
      {"overshoot", grey_rows(overshoot), 1},
      {"undershoot", grey_rows(undershoot), -1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceResult expected = reference_smoothing(c.image);
    ASSERT_FALSE(expected.levels.empty());
    if (c.leaves_range > 0) {
      EXPECT_GT(expected.highest, 256);
    } else if (c.leaves_range < 0) {
      EXPECT_LT(expected.lowest, -1);
    } else {
      EXPECT_GE(expected.lowest, 0);
      EXPECT_LT(expected.highest, 256);
    }
    ASSERT_TRUE(CurvatureSmooth(c.image));
    ASSERT_TRUE(c.image.IsGrayScale());
    EXPECT_EQ(indexes(c.image), expected.levels);
  }
}

// Whatever the depth, the filter works on grey levels: colour and palette
// images are converted first, a 1-bit image becomes 0 and 255.
TEST(CurvatureSmooth, ConvertsAnyImageToGreyFirst) {
  const std::vector<RGBQuad> two = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const std::vector<RGBQuad> own = {{10, 200, 50, 0}, {200, 17, 3, 0}, {0, 0, 255, 0}, {90, 90, 90, 0}};
  auto index = [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y * y) % 4); };
  struct Case {
    const char* name;
    Image image;
  };
  Case cases[] = {
      {"1 bit", prep_test::palette_image(9, 7, 1, two, [&](uint32_t x, uint32_t y) { return uint8_t(index(x, y) & 1); })},
      {"4 bits", prep_test::palette_image(9, 7, 4, own, index)},
      {"8 bits, own palette", prep_test::palette_image(9, 7, 8, own, index)},
      {"24 bits", prep_test::true_colour_image(9, 7, [&](uint32_t x, uint32_t y) { return own[index(x, y)]; })},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image expected_grey = c.image;
    ASSERT_TRUE(GrayScale(expected_grey));
    const ReferenceResult expected = reference_smoothing(expected_grey);
    ASSERT_TRUE(CurvatureSmooth(c.image));
    ASSERT_TRUE(c.image.IsGrayScale());
    EXPECT_EQ(indexes(c.image), expected.levels);
  }
}

// Bands see the rows their 80 steps reach on either side, so any cut into
// bands gives the values of one pass: noise, a blank margin whose flat ends
// change between bands, and the last band shorter than the others.
TEST(CurvatureSmooth, BandsOfRowsGiveTheResultOfOnePass) {
  const uint32_t width = 37;
  const uint32_t height = 400;
  const Image source = grey(width, height, [](uint32_t x, uint32_t y) {
    return y > 150 && y < 170 ? uint8_t(240) : x < 9 ? uint8_t(250) : prep_test::noise(x, y, 11);
  });
  Image whole = source;
  ASSERT_TRUE(CurvatureSmooth(whole, height));
  for (const uint32_t band : {80u, 81u, 133u, 399u}) {
    SCOPED_TRACE(band);
    Image banded = source;
    ASSERT_TRUE(CurvatureSmooth(banded, band));
    EXPECT_EQ(indexes(banded), indexes(whole));
    EXPECT_EQ(banded.GetProgress(), 100);
  }
}

TEST(CurvatureSmooth, EscapeWritesBackTheGreyLevelsUnsmoothed) {
  const std::vector<RGBQuad> own = {{10, 200, 50, 0}, {200, 17, 3, 0}};
  Image image = prep_test::palette_image(5, 4, 8, own, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2); });
  Image expected = image;
  ASSERT_TRUE(GrayScale(expected));
  image.SetEscape(1);
  ASSERT_TRUE(CurvatureSmooth(image));
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(indexes(image), indexes(expected));
  EXPECT_EQ(image.GetProgress(), 1);

  Image empty;
  EXPECT_FALSE(CurvatureSmooth(empty));
}

}  // namespace
