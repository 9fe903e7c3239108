// The preparation checked against an independent implementation in Python
// (adaptive_reference.py): histogram thresholds, threshold surfaces and whole
// binarizations must agree bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prep/adaptive_threshold.h"
#include "prep/optimal_threshold.h"
#include "prep_images.h"
#include "support/test_support.h"

namespace {

using prep_test::indexes;
using prep_test::noise;

// Runs the reference with the given arguments; its standard output lands in
// `output`.
void run_reference(const std::string& arguments, std::string* output) {
  // Runs the reference script with the given subcommand and arguments. A nonzero exit fails the
  // check and prints the script's output.
  const int rc = test_support::run_command(
      test_support::python() + " '" LINOVRA_TESTS_DIR "/prep/adaptive_reference.py' " + arguments, output);
  ASSERT_EQ(rc, 0) << *output;
}

// Wraps a path in single quotes for the shell command line.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Histograms of many shapes: sparse, with equal spikes that make the
// criteria tie, dense, with counts large enough that the squared sums round,
// narrow, two-humped, and mirror images whose best entropy splits tie exactly,
// so that only the order of the sums decides between them.
std::vector<GreyHistogram> varied_histograms() {
  // 240 histograms, 30 per shape chosen by n / 30. Groups 6 and 7 share the mirrored shape, and
  // group 5 falls to the two-humped default.
  std::vector<GreyHistogram> all;
  for (uint32_t n = 0; n < 240; ++n) {
    GreyHistogram p{};
    // Each histogram n and slot k draw their own repeatable value from seed 30.
    auto r = [&](uint32_t k) { return uint32_t(noise(n, k, 30)); };
    switch (n / 30) {
      case 0:
        // 2 to 31 spikes at random levels, each adding 1 to 6. A level drawn twice adds up its
        // counts.
        for (uint32_t k = 0; k < 2 + r(0) % 30; ++k) p[r(k + 1)] += 1 + r(k + 100) % 6;
        break;
      case 1: {
        const uint32_t count = 1 + r(0) % 9;
        // Two to four levels share one count, and odd n add a spike of twice that count, so the
        // criteria can tie.
        for (uint32_t k = 0; k < 2 + n % 3; ++k) p[r(k + 1)] = count;
        if (n % 2) p[r(50) % 256] = 2 * count;
        break;
      }
      case 2:
        // A level is left empty when its draw mod 40 is below 12, that is 12 of 40 values;
        // otherwise it gets a count of 0 to 39.
        for (uint32_t v = 0; v < 256; ++v) p[v] = r(v) % 40 < 12 ? 0 : r(v + 300) % 40;
        break;
      case 3:
        // Counts reach up to (255 * 256 + 255) * 3000 = 196,605,000, large enough that sums of
        // squares lose precision in doubles.
        for (uint32_t k = 0; k < 2 + r(0) % 12; ++k) p[r(k + 1)] += double(r(k + 100) * 256 + r(k + 200)) * 3000;
        break;
      case 4: {
        const uint32_t low = r(0) % 250;
        // Six adjacent levels starting at 0..249, with counts 0 to 4, so some or even all of them
        // may be empty.
        for (uint32_t v = low; v < low + 6; ++v) p[v] = r(v + 1) % 5;
        break;
      }
      case 6:
      case 7: {
        const uint32_t spread = 4 + r(0) % 12;
        const uint32_t spike = 200 + r(1) % 3000;
        // Levels k and 255 - k get the same count, and the two spikes sit at 90 + d and 165 - d,
        // which also add up to 255. Each histogram is therefore symmetric about 127.5.
        for (uint32_t k = 0; k < spread; ++k) p[k] = p[255 - k] = 1 + r(k + 2) % 9;
        p[90 + r(40) % 20] = p[165 - r(40) % 20] = spike;
        break;
      }
      default: {
        const double a = 30 + r(0) % 60;
        const double b = 150 + r(1) % 80;
        for (uint32_t v = 0; v < 256; ++v) {
          // Two humps of height 400 and 900 centred at a in 30..89 and b in 150..229, floored to
          // whole counts.
          const double hump = 400 * std::exp(-(v - a) * (v - a) / 200) + 900 * std::exp(-(v - b) * (v - b) / 500);
          p[v] = std::floor(hump);
        }
      }
    }
    all.push_back(p);
  }
  return all;
}

TEST(ReferenceCheck, HistogramThresholdsAgreeForEveryMethod) {
  test_support::TempDir dir;
  const std::vector<GreyHistogram> histograms = varied_histograms();
  {
    test_support::FilePtr file = test_support::open_file(dir / "histograms.txt", "w");
    for (const GreyHistogram& p : histograms) {
      // One line of 256 counts per histogram. %.0f prints each count, stored as a double, as a
      // whole number.
      for (const double count : p) std::fprintf(file.get(), "%.0f ", count);
      std::fprintf(file.get(), "\n");
    }
  }
  std::string output;
  run_reference("thresholds " + quoted(dir / "histograms.txt"), &output);
  std::istringstream lines(output);
  // The script prints five thresholds per histogram in method order 0 to 4, read here in the same
  // order.
  for (size_t n = 0; n < histograms.size(); ++n) {
    for (int method = 0; method <= 4; ++method) {
      int expected = -2;
      lines >> expected;
      EXPECT_EQ(optimal_threshold_of_histogram(histograms[n], method), expected)
          << "histogram " << n << ", method " << method;
    }
  }
}

// Box sizes other than 64 make the positions inexact in single precision, so
// every rounding step shows in the surface.
TEST(ReferenceCheck, SurfacesAgreeForAnyBoxSize) {
  struct SurfaceCase {
    uint32_t mw, mh;
    int box_size;
    uint32_t width, height;
  };
  // Each case stretches an mw x mh grid of levels over a width x height surface, with sizes that
  // are not whole multiples of the box.
  const SurfaceCase kCases[] = {
      {2, 2, 64, 100, 70},  {5, 4, 9, 41, 30},     {6, 3, 12, 70, 25},  {7, 5, 30, 181, 121},
      {4, 6, 37, 140, 200}, {3, 2, 100, 201, 101}, {1, 1, 64, 13, 50},  {9, 7, 10, 90, 61},
  };
  for (const SurfaceCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "box " << c.box_size << ", " << c.width << "x" << c.height);
    test_support::TempDir dir;
    // The grid's levels come from noise seeded by the box size, so each case gets a different
    // grid.
    const Image grid = prep_test::grey_image(c.mw, c.mh, [&](uint32_t i, uint32_t j) { return noise(i, j, c.box_size); });
    prep_test::write_pgm(grid, dir / "grid.pgm");
    std::string output;
    run_reference("surface " + quoted(dir / "grid.pgm") + " " + quoted(dir / "surface.pgm") + " " +
                      std::to_string(c.box_size) + " " + std::to_string(c.width) + " " + std::to_string(c.height),
                  &output);
    Image surface;
    ASSERT_TRUE(make_threshold_surface(grid, c.box_size, c.width, c.height, surface));
    // Both vectors are row-major from the bottom row, so they compare element for element.
    EXPECT_EQ(indexes(surface), prep_test::read_pgm_levels(dir / "surface.pgm", c.width, c.height));
  }
}

// One binarization case. `image` builds the input, and `mask`, when set, builds a mask of the
// input's size; a null mask means no mask is passed.
struct CrossCase {
  const char* name;
  std::function<Image()> image;
  int method;
  int box_size;
  int bias;
  float balance;
  std::function<Image(uint32_t, uint32_t)> mask;
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

Image scan(uint32_t width, uint32_t height, uint32_t seed) {
  return prep_test::true_colour_image(width, height, [=](uint32_t x, uint32_t y) {
    const int v = prep_test::scan_level(x, y, width, height, seed);
    auto channel = [](int c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : c); };
    // The channels are blue, green and red, each clamped to 0..255. For example, v = 250 gives
    // 238, 250 and 255.
    return RGBQuad{channel(v - 12), channel(v), channel(v + 9), 0};
  });
}

Image noise_mask(uint32_t width, uint32_t height) {
  return prep_test::grey_image(width, height, [](uint32_t x, uint32_t y) {
    // Pixels whose first draw exceeds 40 keep an odd, so nonzero, value; the rest are 0.
    return uint8_t(prep_test::noise(x, y, 21) > 40 ? prep_test::noise(x, y, 22) | 1 : 0);
  });
}

std::vector<RGBQuad> colourful_palette(size_t n) {
  std::vector<RGBQuad> palette;
  for (uint32_t i = 0; i < n; ++i) palette.push_back({prep_test::noise(i, 0, 1), prep_test::noise(i, 1, 1), prep_test::noise(i, 2, 1), 0});
  return palette;
}

const CrossCase kCrossCases[] = {
    {"scan_300x217", [] { return scan(300, 217, 1); }, 0, 64, 0, 0.5f, nullptr},
    {"scan_1x1", [] { return scan(1, 1, 2); }, 0, 64, 0, 0.5f, nullptr},
    {"scan_65x3", [] { return scan(65, 3, 3); }, 0, 64, 0, 0.5f, nullptr},
    // Large enough to be cut into row bands on a machine with several cores.
    {"scan_1600x1400", [] { return scan(1600, 1400, 19); }, 0, 64, 0, 0.5f, nullptr},
    {"scan_200x129", [] { return scan(200, 129, 4); }, 0, 64, 0, 0.5f, nullptr},
    {"variance_only", [] { return scan(300, 217, 5); }, 1, 64, 0, 0.5f, nullptr},
    {"minimum_error_only", [] { return scan(300, 217, 6); }, 2, 64, 0, 0.5f, nullptr},
    {"entropy_only", [] { return scan(300, 217, 7); }, 3, 64, 0, 0.5f, nullptr},
    {"moments_only", [] { return scan(300, 217, 8); }, 4, 64, 0, 0.5f, nullptr},
    {"box_30_bias_balance", [] { return scan(121, 97, 9); }, 0, 30, -7, 0.3f, nullptr},
    {"box_below_8", [] { return scan(90, 75, 10); }, 0, 5, 0, 0.5f, nullptr},
    {"box_100_global_only", [] { return scan(230, 150, 11); }, 0, 100, 25, 1.7f, nullptr},
    {"box_37_local_only", [] { return scan(160, 111, 12); }, 7, 37, 4, -1.0f, nullptr},
    {"masked", [] { return scan(160, 130, 13); }, 0, 64, 0, 0.5f, noise_mask},
    {"masked_hides_a_box",
     [] { return scan(140, 64, 14); }, 0, 64, 0, 0.5f,
     [](uint32_t w, uint32_t h) {
       // A 255 mask for x < 128 and 0 elsewhere, so on this 140-pixel-wide image columns 128..139
       // are masked out.
       return prep_test::grey_image(w, h, [](uint32_t x, uint32_t) { return uint8_t(x < 128 ? 255 : 0); });
     }},
    {"full_range_noise",
     [] {
       return prep_test::grey_image(128, 128, [](uint32_t x, uint32_t y) { return prep_test::noise(x, y, 15); });
     },
     0, 64, 0, 0.5f, nullptr},
    {"blocks_of_two_levels",
     [] {
       return prep_test::grey_image(150, 100, [](uint32_t x, uint32_t y) {
         return uint8_t(((x / 10 + y / 10) % 2 ? 40 : 210) + (x / 64) * 5);
       });
     },
     0, 64, 0, 0.5f, nullptr},
    {"palette_8bit",
     [] {
       return prep_test::palette_image(130, 90, 8, colourful_palette(256),
                                       [](uint32_t x, uint32_t y) { return prep_test::noise(x / 4, y / 4, 16); });
     },
     0, 64, 0, 0.5f, nullptr},
    {"palette_4bit",
     [] {
       return prep_test::palette_image(99, 66, 4, colourful_palette(16),
                                       [](uint32_t x, uint32_t y) { return uint8_t(prep_test::noise(x / 3, y, 17) % 16); });
     },
     0, 64, 0, 0.5f, nullptr},
    {"palette_1bit",
     [] {
       return prep_test::palette_image(77, 50, 1, {{90, 20, 10, 0}, {40, 220, 235, 0}},
                                       [](uint32_t x, uint32_t y) { return uint8_t(prep_test::noise(x, y, 18) > 100); });
     },
     0, 64, 0, 0.5f, nullptr},
};

class CrossCheck : public testing::TestWithParam<CrossCase> {};

TEST_P(CrossCheck, AgreesWithTheReferencePixelForPixel) {
  const CrossCase& c = GetParam();
  test_support::TempDir dir;
  Image image = c.image();
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  prep_test::write_ppm(image, dir / "input.ppm");
  Image mask;
  std::string mask_argument;
  if (c.mask) {
    mask = c.mask(width, height);
    prep_test::write_pgm(mask, dir / "mask.pgm");
    mask_argument = " " + quoted(dir / "mask.pgm");
  }
  char parameters[128];
  // %.17g prints enough digits that the double value of `balance` reaches the script exactly.
  std::snprintf(parameters, sizeof parameters, " %d %d %d %.17g", c.method, c.box_size, c.bias, double(c.balance));
  std::string output;
  run_reference("binarize " + quoted(dir / "input.ppm") + " " + quoted(dir / "result.pbm") + parameters + mask_argument,
                &output);

  const bool done = AdaptiveThreshold(image, c.method, c.box_size, c.mask ? &mask : nullptr, c.bias, c.balance);
  // When the reference reports a failure, ours must fail too, and there are no pixels to compare.
  if (output.find("fail") != std::string::npos) {
    EXPECT_FALSE(done);
    return;
  }
  ASSERT_TRUE(done) << image.GetLastError();
  EXPECT_EQ(image.GetBpp(), 1);
  const std::vector<uint8_t> reference = prep_test::read_pbm_as_white(dir / "result.pbm", width, height);
  ASSERT_FALSE(reference.empty());
  const std::vector<uint8_t> ours = indexes(image);
  size_t differing = 0;
  // Counts the differing pixels instead of comparing the vectors whole, so a failure reports how
  // many differ.
  for (size_t k = 0; k < ours.size(); ++k) differing += ours[k] != reference[k];
  EXPECT_EQ(differing, 0u) << "of " << ours.size() << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Reference, CrossCheck, testing::ValuesIn(kCrossCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
