#include "prep/incremental_threshold.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "prep_images.h"

namespace {

struct Arguments {
  int method;
  int box_size;
  int bias;
  float balance;
};

Image scan(int bpp, uint32_t width, uint32_t height, uint32_t seed) {
  if (bpp == 8) {
    return prep_test::grey_image(
        width, height, [&](uint32_t x, uint32_t y) { return prep_test::scan_level(x, y, width, height, seed); });
  }
  return prep_test::true_colour_image(width, height, [&](uint32_t x, uint32_t y) {
    const uint8_t v = prep_test::scan_level(x, y, width, height, seed);
    // Channels apart, so that the grey conversion's weights matter.
    return RGBQuad{v, static_cast<uint8_t>(v / 2 + prep_test::noise(x, y, seed) / 2),
                   static_cast<uint8_t>(255 - v / 3), 0};
  });
}

// Decodes `source` as a decoder would: its rows copied top-down in steps of
// `step` into an image whose other rows hold rubbish, each step reported, up
// to `reported` rows; then ends the decode and binarizes the source.
Image binarize_as_decoded(const Image& source, const Arguments& a, uint32_t step, uint32_t reported) {
  Image decoding;
  EXPECT_TRUE(decoding.Create(source.GetWidth(), source.GetHeight(), source.GetBpp()));
  for (uint32_t i = 0; i < source.GetNumColors(); ++i) decoding.SetPaletteColor(i, source.GetPaletteColor(i));
  const uint32_t height = source.GetHeight();
  for (uint32_t y = 0; y < height; ++y) std::fill_n(decoding.GetBits(y), decoding.GetEffWidth(), uint8_t{0x5A});

  IncrementalAdaptiveThreshold threshold(a.method, a.box_size, a.bias, a.balance);
  for (uint32_t rows = 0; rows < reported;) {
    const uint32_t end = std::min(reported, rows + step);
    for (; rows < end; ++rows) {
      std::copy_n(source.GetBits(height - 1 - rows), source.GetEffWidth(), decoding.GetBits(height - 1 - rows));
    }
    threshold.rows_ready(decoding, rows);
    // A pause, so that the worker takes what it was told before more rows
    // land: a box row taken too early then reads rubbish.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  threshold.decode_over();
  Image result = source;
  EXPECT_TRUE(threshold.finish(result));
  return result;
}

void expect_same_image(const Image& actual, const Image& expected) {
  ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
  ASSERT_EQ(actual.GetHeight(), expected.GetHeight());
  ASSERT_EQ(actual.GetBpp(), expected.GetBpp());
  EXPECT_EQ(actual.GetPalette(), expected.GetPalette());
  for (uint32_t y = 0; y < expected.GetHeight(); ++y) {
    const std::vector<uint8_t> got(actual.GetBits(y), actual.GetBits(y) + actual.GetEffWidth());
    const std::vector<uint8_t> want(expected.GetBits(y), expected.GetBits(y) + expected.GetEffWidth());
    ASSERT_EQ(got, want) << "row " << y;
  }
}

Image adaptive(const Image& source, const Arguments& a) {
  Image expected = source;
  EXPECT_TRUE(AdaptiveThreshold(expected, a.method, a.box_size, nullptr, a.bias, a.balance));
  return expected;
}

// Rows arriving in any steps, box rows cut at the top and at the right,
// every depth the decoders report: the same bits as the threshold of the
// whole image.
TEST(IncrementalAdaptiveThreshold, MatchesTheWholeImageThreshold) {
  struct Case {
    int bpp;
    uint32_t width, height, step;
    Arguments arguments;
  };
  const Case cases[] = {
      {24, 1, 1, 1, {0, 64, 0, 0.5f}},          {8, 1, 1, 1, {0, 64, 0, 0.5f}},
      {24, 7, 5, 2, {0, 64, 0, 0.5f}},          {24, 64, 64, 64, {0, 64, 0, 0.5f}},
      {24, 130, 129, 1, {0, 64, 0, 0.5f}},      {8, 130, 129, 3, {0, 64, 0, 0.5f}},
      {24, 301, 517, 7, {0, 64, 0, 0.5f}},      {8, 517, 301, 64, {0, 64, 0, 0.5f}},
      {24, 1200, 900, 5, {0, 64, 0, 0.5f}},     {24, 250, 190, 1000, {0, 64, 0, 0.5f}},
      {24, 200, 150, 3, {2, 20, -7, 0.25f}},    {8, 200, 150, 11, {3, 4, 9, 1.5f}},
      {24, 90, 333, 1, {4, 33, 0, 0.0f}},       {8, 90, 77, 9, {1, 1000, 0, 0.9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits " << c.width << "x" << c.height << " step " << c.step
                                    << " box " << c.arguments.box_size << " method " << c.arguments.method);
    const Image decoded = scan(c.bpp, c.width, c.height, c.width + c.height);
    expect_same_image(binarize_as_decoded(decoded, c.arguments, c.step, c.height), adaptive(decoded, c.arguments));
  }
}

// A decode that stops early, an image of a depth worked out only at the
// end, or one whose decoder reports nothing: the whole-image threshold does
// it all, with the same result.
TEST(IncrementalAdaptiveThreshold, FallsBackToTheWholeImageThreshold) {
  const Arguments arguments{0, 64, 0, 0.5f};
  const Image colour = scan(24, 300, 200, 5);
  expect_same_image(binarize_as_decoded(colour, arguments, 10, 150), adaptive(colour, arguments));
  expect_same_image(binarize_as_decoded(colour, arguments, 10, 0), adaptive(colour, arguments));

  const std::vector<RGBQuad> palette{{0, 0, 0, 0}, {40, 200, 90, 0}, {250, 250, 250, 0}, {90, 30, 10, 0}};
  for (const int bpp : {1, 4, 8}) {
    SCOPED_TRACE(testing::Message() << bpp << "-bit palette image");
    const Image indexed = prep_test::palette_image(
        150, 70, bpp, palette, [&](uint32_t x, uint32_t y) { return uint8_t(prep_test::noise(x / 5, y / 4, 3) % (bpp == 1 ? 2 : 4)); });
    expect_same_image(binarize_as_decoded(indexed, arguments, 4, 70), adaptive(indexed, arguments));
  }
}

// A watcher dropped in the middle of a decode stops its worker.
TEST(IncrementalAdaptiveThreshold, StopsItsWorkerWhenDroppedEarly) {
  const Image colour = scan(24, 400, 300, 8);
  for (const uint32_t rows : {1u, 64u, 299u}) {
    IncrementalAdaptiveThreshold threshold(0, 64, 0, 0.5f);
    threshold.rows_ready(colour, rows);
  }
}

}  // namespace
