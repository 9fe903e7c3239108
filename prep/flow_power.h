// The power D = s^1.5 of the curvature filter's denominator, for a row of
// values at a time.
#pragma once

#include <cstddef>

// d[i] = std::pow(s[i], 1.5) for every s[i] >= 1, bit for bit. Where the
// processor has AVX2 and FMA, four values at a time are computed as
// s * sqrt(s) with the rounding errors carried (the distance of the exact
// power from the rounded one is known to about 2^-50 of a unit in the last
// place), and a value is kept where the exact power lies within 0.487 units
// in the last place of it. The C library's pow is within 0.511 units of the
// exact power plus the error of its logarithm, a relative 1.5 * 2^-68 scaled
// by 1.5 ln s, which for s below 2^32 adds less than 0.002 units: there, no
// double but the kept one lies within pow's error of the exact power, so
// pow returns that same double. The others (about 1 in 40 of the bases a
// flow step makes), larger bases, powers of two, and processors without
// those instructions call pow.
void flow_power(const double* s, double* d, std::size_t n);
