#include "writers/fixed_format.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string printf_fixed6(double v) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

std::string fixed6(double v) {
  char text[kFixed6MaxLength];
  return std::string(text, format_fixed6(v, text));
}

TEST(FixedFormat, WritesWhatPrintfWrites) {
  // Exact binary ties at the seventh decimal, signed zeros, values that round
  // to zero, and the extremes.
  const double cases[] = {0.0,       -0.0,   1.0 / 128,  -1.0 / 128, 0.5,      2.5e-7,  -2.5e-7,     1e-7,
                          -4.9e-7,   5e-7,   0.0000005,  3.0000005,  123.4565, -0.125,  1e15 + 0.5, 1e22,
                          -1.79e308, 1e-320, 2147483647, 0.1,        0.7,      1234567.8901234,
                          -1e-9,     8589.9345915, 8589.9345925, 4.0000004999, 4.0000005001, -3507.99999951};
  for (const double v : cases) EXPECT_EQ(fixed6(v), printf_fixed6(v)) << v;

  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-12000, 12000);
  std::uniform_int_distribution<int> grid(-4000000, 4000000);
  for (int i = 0; i < 200000; ++i) {
    const double a = coordinate(random);
    const double b = grid(random) / 128.0;                // many exact ties
    const double c = (grid(random) + 0.5) / 1e6;          // next to ties
    const double d = std::nextafter(c, c > 0 ? 1e9 : -1e9);
    for (const double v : {a, b, c, d}) ASSERT_EQ(fixed6(v), printf_fixed6(v)) << v;
  }
}

// "%.Nf" for every N the GeoJSON writer uses: ties at the last decimal,
// values next to them, signed zeros, and values beyond the fast path.
TEST(FixedFormat, WritesWhatPrintfWritesWithAnyDecimals) {
  const auto printf_fixed = [](double v, int decimals) {
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return std::string(text);
  };
  const auto fixed = [](double v, int decimals) {
    char text[kFixedMaxLength];
    return std::string(text, format_fixed(v, decimals, text));
  };
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> coordinate(-9000, 9000);
  std::uniform_int_distribution<int> grid(-4000000, 4000000);
  for (int decimals = 0; decimals <= kFixedMaxDecimals; ++decimals) {
    SCOPED_TRACE(decimals);
    for (const double v : {0.0, -0.0, 0.5, 2.5, -0.25, 0.125, 1e-21, -4e-3, 9.5, 1e15 + 0.5, 1e300, -1.79e308}) {
      EXPECT_EQ(fixed(v, decimals), printf_fixed(v, decimals)) << v;
    }
    for (int i = 0; i < 20000; ++i) {
      const double a = coordinate(random);
      const double b = grid(random) / 1024.0;  // exact ties for few decimals
      const double c = std::nextafter(b, b > 0 ? 1e9 : -1e9);
      for (const double v : {a, b, c}) ASSERT_EQ(fixed(v, decimals), printf_fixed(v, decimals)) << v;
    }
  }
}

}  // namespace
