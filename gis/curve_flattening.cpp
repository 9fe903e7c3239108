/*
 * Turns the closed outlines of a trace into rings of points. Corner segments add their two points
 * as they stand; curve segments add the inner points of the cubic at equal parameter steps and
 * then its end. A point equal to the one before it is dropped as it is added. Each cubic is
 * evaluated from its first end in (x, y) order, so one boundary gives the same points whichever
 * way it is drawn.
 */
#include "gis/curve_flattening.h"

#include <algorithm>
#include <cmath>

namespace {

// More steps than a Bezier of any sane drawing needs; a curve spanning a
// huge raster at a tiny tolerance stops here.
constexpr int kMaxSteps = 4096;

bool same(const potrace_dpoint_t& a, const potrace_dpoint_t& b) { return a.x == b.x && a.y == b.y; }

bool before(const potrace_dpoint_t& a, const potrace_dpoint_t& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// Drops a point equal to the last one, for instance a corner vertex that equals the end of the
// segment before it.
void add(std::vector<potrace_dpoint_t>* ring, const potrace_dpoint_t& p) {
  if (ring->empty() || !same(ring->back(), p)) ring->push_back(p);
}

potrace_dpoint_t bezier_point(const potrace_dpoint_t& p0, const potrace_dpoint_t& p1, const potrace_dpoint_t& p2,
                              const potrace_dpoint_t& p3, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// The inner points of the cubic, computed from whichever end comes first
// in (x, y) order, so that the curve drawn backwards gives the same points.
void add_bezier(std::vector<potrace_dpoint_t>* ring, const potrace_dpoint_t& p0, const potrace_dpoint_t& p1,
                const potrace_dpoint_t& p2, const potrace_dpoint_t& p3, double tolerance) {
  // When both ends coincide, the inner control points choose the direction, so a closed loop drawn
  // either way is also evaluated in one order.
  const bool backwards = before(p3, p0) || (same(p0, p3) && before(p2, p1));
  const int steps = backwards ? bezier_steps(p3, p2, p1, p0, tolerance) : bezier_steps(p0, p1, p2, p3, tolerance);
  for (int k = 1; k < steps; ++k) {
    // Running k upwards with t = (steps - k) / steps keeps the points in the ring's own order
    // while they are computed on the reversed cubic: with 4 steps, the backwards case uses t =
    // 0.75, 0.5, 0.25.
    const double t = static_cast<double>(backwards ? steps - k : k) / steps;
    add(ring, backwards ? bezier_point(p3, p2, p1, p0, t) : bezier_point(p0, p1, p2, p3, t));
  }
  add(ring, p3);
}

}  // namespace

int bezier_steps(const potrace_dpoint_t& p0, const potrace_dpoint_t& p1, const potrace_dpoint_t& p2,
                 const potrace_dpoint_t& p3, double tolerance) {
  const double bend = std::max(std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                               std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  // Worked: second differences 8 and 2 at tolerance 0.5 give sqrt(0.75 * 8 / 0.5) = sqrt(12),
  // about 3.46, so 4 steps.
  const double steps = std::ceil(std::sqrt(0.75 * bend / tolerance));
  // A straight cubic (bend 0) or a NaN gives 1 step, which adds only the end point.
  if (!(steps >= 1)) return 1;
  return steps > kMaxSteps ? kMaxSteps : static_cast<int>(steps);
}

std::vector<potrace_dpoint_t> flatten_outline(const potrace_curve_t& curve, double tolerance) {
  std::vector<potrace_dpoint_t> ring;
  const int n = curve.n;
  if (n <= 0) return ring;
  // The ring opens at the end of the last segment, which is where the first segment starts.
  potrace_dpoint_t start = curve.c[n - 1][2];
  ring.push_back(start);
  for (int i = 0; i < n; ++i) {
    const potrace_dpoint_t* c = curve.c[i];
    if (curve.tag[i] == POTRACE_CORNER) {
      add(&ring, c[1]);
      add(&ring, c[2]);
    } else {
      add_bezier(&ring, start, c[0], c[1], c[2], tolerance);
    }
    start = c[2];
  }
  return ring;
}
