// The power D = s^1.5 of the curvature filter's denominator, for a row of
// values at a time.
#pragma once

#include <cstddef>

// d[i] = std::pow(s[i], 1.5) for every s[i] >= 1, bit for bit. Where the
// processor has AVX2 and FMA, four values at a time are computed as
// s * sqrt(s) with the rounding errors carried exactly, and a value is kept
// only where the exact power lies within 0.45 of a unit in the last place
// from it: the C library's pow is within 0.52 units of the exact power, so
// there it returns that same double. The few others, and processors
// without those instructions, call pow.
void flow_power(const double* s, double* d, std::size_t n);
