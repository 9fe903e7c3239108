// The power of the curvature filter's denominator must be std::pow's double
// bit for bit, whatever path computes it: values where s * sqrt(s) rounds
// differently from the exact power, exact cases, powers of two and the
// bases a flow step really produces.
#include "prep/flow_power.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

int mismatches(const std::vector<double>& s) {
  std::vector<double> d(s.size());
  flow_power(s.data(), d.data(), s.size());
  int wrong = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (d[i] != std::pow(s[i], 1.5)) {
      if (++wrong <= 5) ADD_FAILURE() << "s = " << s[i] << ": " << d[i] << " against " << std::pow(s[i], 1.5);
    }
  }
  return wrong;
}

TEST(FlowPower, EqualsPowBitForBit) {
  std::vector<double> exact = {1, 4, 9, 16, 2.25, 6.25, 1 + 1.0 / 64, 65536, 1e6};
  for (int k = 0; k < 30; ++k) {
    exact.push_back(std::ldexp(1.0, k));                               // powers of two
    exact.push_back(std::nextafter(std::ldexp(1.0, k + 1), 0.0));      // just below
    exact.push_back(std::nextafter(std::ldexp(1.0, k), 1e300));        // just above
  }
  EXPECT_EQ(mismatches(exact), 0);

  // Bases as a step makes them, 1 + Ix^2 + Iy^2, from grey levels and from
  // the fractions that later steps leave; an odd count leaves a tail.
  std::mt19937_64 random(9);
  std::vector<double> bases;
  std::uniform_int_distribution<int> level(0, 255);
  std::uniform_real_distribution<double> fraction(-40.0, 40.0);
  for (int i = 0; i < 400001; ++i) {
    const double ix = i % 2 ? (level(random) - level(random)) * 0.5 : fraction(random);
    const double iy = i % 3 ? (level(random) - level(random)) * 0.5 : fraction(random) * 1e-3;
    bases.push_back(ix * ix + iy * iy + 1);
  }
  EXPECT_EQ(mismatches(bases), 0);
}

}  // namespace
