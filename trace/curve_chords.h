// The chords a cubic is cut into wherever straight lines stand for it: the
// GeoJSON rings of a planar map, and the planar checks that must see those
// very lines (clearance, pixel sides, distance to the pixel edges). All of
// them cut at the same parameters with the same arithmetic, so a check
// passes or fails on exactly the points a writer puts in the file.
#pragma once

#include <potracelib.h>

inline constexpr int kChordsPerCurve = 8;

// The point at t of the cubic from p0 with controls c0, c1 to c2, summed so
// that the curve walked backwards gives the same bits at 1 - t: the weights
// swap ends exactly (t is a multiple of 1/8), and each sum pairs the terms
// that swap.
inline potrace_dpoint_t chord_point(const potrace_dpoint_t& p0, const potrace_dpoint_t& c0, const potrace_dpoint_t& c1,
                                    const potrace_dpoint_t& c2, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * t * t * s, d = t * t * t;
  return {(a * p0.x + d * c2.x) + (b * c0.x + c * c1.x), (a * p0.y + d * c2.y) + (b * c0.y + c * c1.y)};
}
