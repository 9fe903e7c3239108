/*
 * Tests for the histogram threshold and for OptimalThreshold on an 8-bit image. Each histogram
 * case is run through methods 0 to 4 and one unknown method, against values worked by hand. The
 * image tests use one small four-level image to check box clipping, masking, reading pixel values
 * as grey levels, and which unusable inputs set an error and which do not.
 */
#include "prep/optimal_threshold.h"

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "prep_images.h"

namespace {

// One hand-worked histogram: `counts` gives each filled level and its count, every other level
// stays zero, and `by_method[m]` is the result expected from method m; -1 marks a histogram with
// nothing counted. In the table, a single filled level L gives L - 1 for every method, held at 0
// for levels 0 and 1.
struct HistogramCase {
  const char* name;
  std::initializer_list<std::pair<int, double>> counts;  // level, count
  int by_method[5];                                      // methods 0 (mean), 1, 2, 3, 4
};

// Worked by hand. {10, 20, 30}: the variance criterion ties between 10 and 20
// and keeps 10, entropy picks 10, moment balance 20, minimum error is never
// evaluated (one class always has a single level); the mean 40 / 3 = 13 lies
// inside, every single choice sits on gmin or is unset and falls back to the
// midpoint 20. {0, 1, 9, 10}: every criterion picks 1, inside the range.
// {0, 255}: only 0 is a candidate, so everything falls back to 127.
const HistogramCase kHistograms[] = {
    {"nothing_counted", {}, {-1, -1, -1, -1, -1}},
    {"only_black", {{0, 12}}, {0, 0, 0, 0, 0}},
    {"only_level_1", {{1, 3}}, {0, 0, 0, 0, 0}},
    {"only_grey", {{200, 7}}, {199, 199, 199, 199, 199}},
    {"only_white", {{255, 1}}, {254, 254, 254, 254, 254}},
    {"black_and_white", {{0, 40}, {255, 60}}, {127, 127, 127, 127, 127}},
    {"neighbour_levels", {{10, 5}, {11, 5}}, {10, 10, 10, 10, 10}},
    {"three_even_levels", {{10, 4}, {20, 4}, {30, 4}}, {13, 20, 20, 20, 20}},
    {"two_pairs", {{0, 1}, {1, 1}, {9, 1}, {10, 1}}, {1, 1, 1, 1, 1}},
};

// Lets the framework print a failing case by its name instead of its raw bytes.
void PrintTo(const HistogramCase& c, std::ostream* os) { *os << c.name; }

class HistogramThreshold : public testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramThreshold, FollowsTheCriteriaAndTheRangeRule) {
  const HistogramCase& c = GetParam();
  GreyHistogram p{};
  // `p{}` starts every level at zero, so only the listed levels are counted.
  for (const auto& [level, count] : c.counts) p[level] = count;
  for (int method = 0; method <= 4; ++method) {
    EXPECT_EQ(optimal_threshold_of_histogram(p, method), c.by_method[method]) << "method " << method;
  }
  // Method 9 is outside 0 to 4 and must give the same result as method 0.
  EXPECT_EQ(optimal_threshold_of_histogram(p, 9), c.by_method[0]) << "unknown methods take the mean";
}

// The case name becomes the test's suffix, so each name must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(Histograms, HistogramThreshold, testing::ValuesIn(kHistograms),
                         [](const auto& info) { return std::string(info.param.name); });

// Quadrants of an 8 x 6 image, rows from the bottom: 40 | 80 below row 3,
// 120 | 160 from row 3 up.
Image quadrants() {
  // x >= 4 adds 40 and y >= 3 adds 80, so the four quadrants hold 40, 80, 120 and 160. For
  // example, (5, 4) gives 40 + 40 + 80 = 160.
  return prep_test::grey_image(8, 6, [](uint32_t x, uint32_t y) { return uint8_t(40 + (x >= 4) * 40 + (y >= 3) * 80); });
}

// The expectations treat a box's four values as left, top, right, bottom, with right and top
// exclusive. {0, 4, 4, 3} then covers only the left half of row 3, level 120, which gives 119; a
// box with left equal to right counts nothing and gives -1.
struct BoxCase {
  const char* name;
  ThresholdBox box;
  int expected;
};

const BoxCase kBoxes[] = {
    {"bottom_left_clipped", {-10, 3, 4, -10}, 39},
    {"top_right_clipped", {4, 100, 100, 3}, 159},
    {"one_row_above_bottom_half", {0, 4, 4, 3}, 119},
    {"left_column_all_rows", {0, 6, 1, 0}, 80},
    {"empty_width", {4, 6, 4, 0}, -1},
    {"above_the_image", {0, 9, 8, 6}, -1},
    {"top_below_bottom", {0, 2, 8, 4}, -1},
    {"left_of_the_image", {-5, 6, 0, 0}, -1},
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class BoxThreshold : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxThreshold, CountsOnlyTheClippedBox) {
  Image image = quadrants();
  // The box is clipped to the image first. A box left with no pixels returns -1 but sets no error,
  // because an empty count is not an input fault.
  EXPECT_EQ(OptimalThreshold(image, 0, &GetParam().box, nullptr), GetParam().expected);
  EXPECT_EQ(image.GetLastError(), "");
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxThreshold, testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptimalThreshold, CountsOnlyPixelsTheMaskKeeps) {
  Image image = quadrants();
  // The mask is nonzero only in the top-right quadrant, so only level 160 is counted and the
  // result is 159. Together with the bottom-half box, nothing is left to count.
  Image top_right = prep_test::grey_image(8, 6, [](uint32_t x, uint32_t y) { return uint8_t(x >= 4 && y >= 3 ? 9 : 0); });
  EXPECT_EQ(OptimalThreshold(image, 0, nullptr, &top_right), 159);
  const ThresholdBox bottom{0, 3, 8, 0};
  EXPECT_EQ(OptimalThreshold(image, 0, &bottom, &top_right), -1) << "nothing counted";
  EXPECT_EQ(image.GetLastError(), "");
}

TEST(OptimalThreshold, ReadsPixelValuesAsGreyLevels) {
  Image image = prep_test::palette_image(4, 1, 8, {{0, 0, 0, 0}}, [](uint32_t, uint32_t) { return uint8_t(77); });
  // Only palette entry 0 is set, yet index 77 gives 76, the single-level result for 77, so the
  // count follows the index and not the palette colour.
  EXPECT_EQ(OptimalThreshold(image, 0, nullptr, nullptr), 76);
}

TEST(OptimalThreshold, ReportsUnusableInput) {
  Image empty;
  // An image with no pixels gives 0 and no error. Depths of 1, 4 and 24 bits give -1 and the depth
  // message.
  EXPECT_EQ(OptimalThreshold(empty, 0, nullptr, nullptr), 0);
  EXPECT_EQ(empty.GetLastError(), "");

  for (const int bpp : {1, 4, 24}) {
    Image image;
    ASSERT_TRUE(image.Create(8, 6, bpp));
    EXPECT_EQ(OptimalThreshold(image, 0, nullptr, nullptr), -1);
    EXPECT_EQ(image.GetLastError(), "OptimalThreshold works only on 8 bit images");
  }

  Image coloured_palette = quadrants();
  // Giving entry 3 a colour makes this palette no longer grey, which rules the image out as a
  // mask.
  coloured_palette.SetPaletteColor(3, {1, 2, 3, 0});
  Image true_colour;
  ASSERT_TRUE(true_colour.Create(8, 6, 24));
  // Masks that must be refused: one row short, one column wide, a non-grey palette, 24 bits, and
  // an empty image.
  const Image bad_masks[] = {prep_test::grey_image(8, 5, [](uint32_t, uint32_t) { return uint8_t(1); }),
                             prep_test::grey_image(9, 6, [](uint32_t, uint32_t) { return uint8_t(1); }),
                             coloured_palette, true_colour, Image{}};
  for (const Image& mask : bad_masks) {
    Image image = quadrants();
    EXPECT_EQ(OptimalThreshold(image, 0, nullptr, &mask), -1);
    EXPECT_EQ(image.GetLastError(), "OptimalThreshold invalid ContrastMask");
  }
}

}  // namespace
