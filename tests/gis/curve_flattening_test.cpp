/*
 * Tests flatten_outline, which turns a closed curve of the tracing library into a ring of points.
 * Each Outline wraps one test cubic and closes it with a corner segment back to its start. The
 * tests check three things: the flattened points keep within the tolerance of the cubic, and they
 * number no more than bezier_steps allows; the same curve drawn backwards flattens to the same
 * points reversed, bit for bit; and corner-only outlines keep each vertex while no point appears
 * twice.
 */
#include "gis/curve_flattening.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Cubic {
  potrace_dpoint_t p0, p1, p2, p3;

  // For a reversed cubic, at(t) gives the point the original gives at 1 - t.
  potrace_dpoint_t at(double t) const {
    const double s = 1 - t;
    return {s * s * s * p0.x + 3 * s * s * t * p1.x + 3 * s * t * t * p2.x + t * t * t * p3.x,
            s * s * s * p0.y + 3 * s * s * t * p1.y + 3 * s * t * t * p2.y + t * t * t * p3.y};
  }
  Cubic reversed() const { return {p3, p2, p1, p0}; }
};

// A closed curve of the tracing library's kind: the cubic out and a
// straight corner segment back to its start.
struct Outline {
  // Each segment starts where the one before it ends, so c[1][2] = p0 closes the ring. A corner
  // segment uses its vertex and end point.
  potrace_dpoint_t c[2][3];
  int tag[2] = {POTRACE_CURVETO, POTRACE_CORNER};

  explicit Outline(const Cubic& cubic) {
    c[0][0] = cubic.p1;
    c[0][1] = cubic.p2;
    c[0][2] = cubic.p3;
    // The offset (7, -5) keeps the corner's vertex off the chord: for the first curve, p0 (0, 0)
    // and p3 (50, 10) give (32, 0).
    const potrace_dpoint_t middle = {(cubic.p0.x + cubic.p3.x) / 2 + 7, (cubic.p0.y + cubic.p3.y) / 2 - 5};
    c[1][0] = middle;
    c[1][1] = middle;
    c[1][2] = cubic.p0;
  }
  // The curve points into this Outline's own arrays, so the Outline must outlive it.
  potrace_curve_t curve() { return {2, tag, c}; }
};

double distance_to_segment(const potrace_dpoint_t& p, const potrace_dpoint_t& a, const potrace_dpoint_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double t = length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double distance_to_polyline(const potrace_dpoint_t& p, const std::vector<potrace_dpoint_t>& line) {
  // A line of fewer than two points leaves this at infinity.
  double best = INFINITY;
  for (size_t i = 1; i < line.size(); ++i) best = std::min(best, distance_to_segment(p, line[i - 1], line[i]));
  return best;
}

// The fourth curve ends at its own start.
const Cubic kCurves[] = {
    {{0, 0}, {10, 30}, {40, -20}, {50, 10}},
    {{103.5, 7.25}, {90, 40}, {60, 41}, {12.75, 3.5}},
    {{5, 5}, {5, 5}, {5, 5}, {6, 5}},        // nearly a point
    {{0, 0}, {30, 0}, {0, 30}, {0, 0}},      // a loop back to its start
};

TEST(CurveFlattening, PointsStayWithinTheToleranceOfTheCurve) {
  for (const double tolerance : {0.05, 0.2, 1.0}) {
    for (const Cubic& cubic : kCurves) {
      Outline outline(cubic);
      const potrace_curve_t curve = outline.curve();
      const std::vector<potrace_dpoint_t> ring = flatten_outline(curve, tolerance);
      ASSERT_GE(ring.size(), 2u);
      EXPECT_EQ(ring.front().x, ring.back().x);
      EXPECT_EQ(ring.front().y, ring.back().y);
      // The curve's part of the ring: from its start to its end point.
      const auto end = std::find_if(ring.begin() + 1, ring.end(), [&](const potrace_dpoint_t& p) {
        return p.x == cubic.p3.x && p.y == cubic.p3.y;
      });
      ASSERT_NE(end, ring.end());
      const std::vector<potrace_dpoint_t> part(ring.begin(), end + 1);
      double worst = 0;
      // The cubic is sampled at 1001 values of t. Only the distance from the curve to the points
      // is measured.
      for (int k = 0; k <= 1000; ++k) worst = std::max(worst, distance_to_polyline(cubic.at(k / 1000.0), part));
      EXPECT_LE(worst, tolerance) << "tolerance " << tolerance;
      // And not far more points than the tolerance needs.
      const int steps = bezier_steps(cubic.p0, cubic.p1, cubic.p2, cubic.p3, tolerance);
      // Up to steps segments means up to steps + 1 points.
      EXPECT_LE(part.size(), static_cast<size_t>(steps) + 1);
    }
  }
}

TEST(CurveFlattening, ACurveDrawnBackwardsGivesTheSamePoints) {
  for (const Cubic& cubic : kCurves) {
    Outline forwards(cubic);
    Outline backwards(cubic.reversed());
    const potrace_curve_t a = forwards.curve();
    const potrace_curve_t b = backwards.curve();
    std::vector<potrace_dpoint_t> there = flatten_outline(a, 0.1);
    std::vector<potrace_dpoint_t> back = flatten_outline(b, 0.1);
    // Each ring: start, the curve's inner points, its end, the corner and
    // the start again; the curve's part of one is the other's reversed.
    there.resize(there.size() - 2);
    back.resize(back.size() - 2);
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(there.size(), back.size());
    for (size_t i = 0; i < there.size(); ++i) {
      EXPECT_EQ(there[i].x, back[i].x) << i;  // bit for bit
      EXPECT_EQ(there[i].y, back[i].y) << i;
    }
  }
}

TEST(CurveFlattening, CornersKeepTheirPointsAndNoPointRepeats) {
  // The first vertex, (0, 0), equals the ring's start, and the fourth, (0, 4), equals the third
  // end. Neither appears twice, which leaves six points with only the closing (0, 0) repeated.
  potrace_dpoint_t c[4][3] = {{{0, 0}, {0, 0}, {4, 0}}, {{0, 0}, {4, 0}, {4, 3}}, {{0, 0}, {4, 4}, {0, 4}},
                              {{0, 0}, {0, 4}, {0, 0}}};
  int tag[4] = {POTRACE_CORNER, POTRACE_CORNER, POTRACE_CORNER, POTRACE_CORNER};
  const potrace_curve_t square = {4, tag, c};
  const std::vector<potrace_dpoint_t> ring = flatten_outline(square, 0.2);
  const std::vector<std::pair<double, double>> expected = {{0, 0}, {4, 0}, {4, 3}, {4, 4}, {0, 4}, {0, 0}};
  ASSERT_EQ(ring.size(), expected.size());
  for (size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(ring[i].x, expected[i].first) << i;
    EXPECT_EQ(ring[i].y, expected[i].second) << i;
  }
}

}  // namespace
