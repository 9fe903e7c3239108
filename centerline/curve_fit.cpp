/*
 * Turns a run of points into a chain of line segments and cubic Béziers that stays within
 * `tolerance` of every point. `fit_points` supplies any missing end tangents and hands the whole
 * run to `fit_range`. `fit_range` first tries the straight chord. Failing that, it fits a
 * least-squares cubic on chord-length parameters, refined by a few Newton rounds. If the cubic
 * still strays, it splits at the worst point with a shared tangent and recurses on both halves.
 * Segments are appended in order along the run, each holding only its end, since its start is the
 * previous end.
 */
#include "centerline/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Refinement rounds per cubic; they run only while the error lies between the tolerance and four
// times it, since a worse fit is split at once.
constexpr int kNewtonRounds = 4;
// Tangents at a split are taken between points this far on either side,
// wide enough to see past a pixel's jitter.
constexpr std::size_t kTangentReach = 3;

struct Cubic {
  Vec2 p0, p1, p2, p3;
};

Vec2 point_at(const Cubic& c, double t) {
  const double s = 1 - t;
  return s * s * s * c.p0 + 3 * s * s * t * c.p1 + 3 * s * t * t * c.p2 + t * t * t * c.p3;
}

Vec2 first_derivative(const Cubic& c, double t) {
  const double s = 1 - t;
  return 3 * s * s * (c.p1 - c.p0) + 6 * s * t * (c.p2 - c.p1) + 3 * t * t * (c.p3 - c.p2);
}

Vec2 second_derivative(const Cubic& c, double t) {
  return 6 * (1 - t) * (c.p2 - 2 * c.p1 + c.p0) + 6 * t * (c.p3 - 2 * c.p2 + c.p1);
}

// Distance from p to the closed segment ab; a zero-length chord gives the distance to a.
double point_to_chord(Vec2 a, Vec2 b, Vec2 p) {
  const Vec2 ab = b - a;
  const double l2 = dot(ab, ab);
  const double t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0, 1.0) : 0.0;
  return distance(a + ab * t, p);
}

// Parameters proportional to the distance along the polyline.
std::vector<double> chord_lengths(const std::vector<Vec2>& pts, std::size_t first, std::size_t last) {
  // Example: points (0,0), (3,0), (3,4) give running lengths 0, 3, 7 and parameters 0, 3/7, 1; a
  // run of coincident points gives all zeros.
  std::vector<double> u(last - first + 1, 0.0);
  for (std::size_t i = first + 1; i <= last; ++i) u[i - first] = u[i - first - 1] + distance(pts[i], pts[i - 1]);
  const double total = u.back();
  for (double& v : u) v = total > 0 ? v / total : 0;
  return u;
}

// The cubic with the given end points and tangent directions whose control
// distances minimise the squared distances to the points at their
// parameters.
Cubic least_squares_cubic(const std::vector<Vec2>& pts, std::size_t first, std::size_t last,
                          const std::vector<double>& u, Vec2 t1, Vec2 t2) {
  const Vec2 p0 = pts[first];
  const Vec2 p3 = pts[last];
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  // Accumulates the 2×2 normal equations for the two control distances along the fixed tangents,
  // with the end points' share moved to the right side.
  for (std::size_t i = first; i <= last; ++i) {
    const double t = u[i - first];
    const double s = 1 - t;
    const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    const Vec2 a1 = t1 * b1;
    const Vec2 a2 = t2 * b2;
    c00 += dot(a1, a1);
    c01 += dot(a1, a2);
    c11 += dot(a2, a2);
    const Vec2 rest = pts[i] - (p0 * (b0 + b1) + p3 * (b2 + b3));
    x0 += dot(a1, rest);
    x1 += dot(a2, rest);
  }
  // Solved by Cramer's rule; a near-zero determinant leaves both distances at 0, so the fallback
  // below takes over.
  const double det = c00 * c11 - c01 * c01;
  double alpha1 = 0, alpha2 = 0;
  if (std::fabs(det) > 1e-12) {
    alpha1 = (x0 * c11 - x1 * c01) / det;
    alpha2 = (c00 * x1 - c01 * x0) / det;
  }
  // A degenerate or backward solution falls back to a third of the chord,
  // as the method prescribes.
  const double chord = distance(p0, p3);
  const double floor = 1e-6 * chord;
  if (alpha1 < floor || alpha2 < floor || alpha1 > 2 * chord || alpha2 > 2 * chord) alpha1 = alpha2 = chord / 3;
  return {p0, p0 + t1 * alpha1, p3 + t2 * alpha2, p3};
}

// One Newton–Raphson step on (B(t) − p)·B′(t), whose derivative is B′·B′ + (B − p)·B″; the result
// is clamped to [0, 1].
double newton_step(const Cubic& c, Vec2 p, double t) {
  const Vec2 d = point_at(c, t) - p;
  const Vec2 d1 = first_derivative(c, t);
  const Vec2 d2 = second_derivative(c, t);
  const double denominator = dot(d1, d1) + dot(d, d2);
  if (std::fabs(denominator) < 1e-12) return t;
  return std::clamp(t - dot(d, d1) / denominator, 0.0, 1.0);
}

// The largest distance of the inner points from the cubic and where it is.
double worst_point(const std::vector<Vec2>& pts, std::size_t first, std::size_t last, const Cubic& c,
                   const std::vector<double>& u, std::size_t* at) {
  double worst = 0;
  *at = (first + last) / 2;
  // Only inner points are measured, because the cubic passes through both ends exactly; with none
  // worse than 0 the split stays at the middle.
  for (std::size_t i = first + 1; i < last; ++i) {
    const double d = distance(point_at(c, u[i - first]), pts[i]);
    if (d > worst) {
      worst = d;
      *at = i;
    }
  }
  return worst;
}

// Points backward along the run, from the later neighbour to the earlier one, with the reach
// clipped at the range's ends. At i = first + 1, `before` is `first`.
Vec2 tangent_at(const std::vector<Vec2>& pts, std::size_t i, std::size_t first, std::size_t last) {
  const std::size_t before = i - std::min(kTangentReach, i - first);
  const std::size_t after = i + std::min(kTangentReach, last - i);
  return normalized(pts[before] - pts[after]);
}

void fit_range(const std::vector<Vec2>& pts, std::size_t first, std::size_t last, Vec2 t1, Vec2 t2,
               double tolerance, std::vector<StrokeSegment>& out) {
  const Vec2 a = pts[first];
  const Vec2 b = pts[last];
  double chord_error = 0;
  std::size_t chord_worst = (first + last) / 2;
  for (std::size_t i = first + 1; i < last; ++i) {
    const double d = point_to_chord(a, b, pts[i]);
    if (d > chord_error) {
      chord_error = d;
      chord_worst = i;
    }
  }
  // A straight-enough range becomes a line segment, whatever its length.
  if (chord_error <= tolerance) {
    out.push_back({StrokeSegmentKind::kLine, {0, 0}, {0, 0}, {b.x, b.y}});
    return;
  }
  std::vector<double> u = chord_lengths(pts, first, last);
  Cubic cubic = least_squares_cubic(pts, first, last, u, t1, t2);
  std::size_t split = chord_worst;
  double error = worst_point(pts, first, last, cubic, u, &split);
  for (int round = 0; round < kNewtonRounds && error > tolerance && error < 4 * tolerance; ++round) {
    for (std::size_t i = first; i <= last; ++i) u[i - first] = newton_step(cubic, pts[i], u[i - first]);
    cubic = least_squares_cubic(pts, first, last, u, t1, t2);
    error = worst_point(pts, first, last, cubic, u, &split);
  }
  if (error <= tolerance || last - first < 2) {
    out.push_back({StrokeSegmentKind::kCurve, {cubic.p1.x, cubic.p1.y}, {cubic.p2.x, cubic.p2.y}, {b.x, b.y}});
    return;
  }
  // Clamping keeps the split strictly inside, so each half is shorter than the range and the
  // recursion ends.
  split = std::clamp(split, first + 1, last - 1);
  const Vec2 centre = tangent_at(pts, split, first, last);
  fit_range(pts, first, split, t1, centre, tolerance, out);
  // The second half starts along the reversed tangent, so both cubics share one tangent line at
  // the split and join without a kink.
  fit_range(pts, split, last, centre * -1.0, t2, tolerance, out);
}

}  // namespace

void fit_points(const std::vector<Vec2>& points, Vec2 start_tangent, Vec2 end_tangent, double tolerance,
                std::vector<StrokeSegment>& segments) {
  if (points.size() < 2) return;
  const std::size_t last = points.size() - 1;
  // A zero tangent means none was given; it is estimated from the end points, turned to point into
  // the run at the start and back into it at the end.
  if (length(start_tangent) == 0) start_tangent = tangent_at(points, 0, 0, last) * -1.0;
  if (length(end_tangent) == 0) end_tangent = tangent_at(points, last, 0, last);
  fit_range(points, 0, last, normalized(start_tangent), normalized(end_tangent), tolerance, segments);
}

double distance_to_segment(Vec2 start, const StrokeSegment& segment, Vec2 p) {
  const Vec2 end{segment.end.x, segment.end.y};
  if (segment.kind == StrokeSegmentKind::kLine) return point_to_chord(start, end, p);
  const Cubic c{start, {segment.c1.x, segment.c1.y}, {segment.c2.x, segment.c2.y}, end};
  // The cubic is flattened into 256 chords, and the nearest chord's distance stands for the
  // distance to the curve.
  constexpr int kSamples = 256;
  double best = distance(start, p);
  Vec2 previous = start;
  for (int k = 1; k <= kSamples; ++k) {
    const Vec2 next = point_at(c, static_cast<double>(k) / kSamples);
    best = std::min(best, point_to_chord(previous, next, p));
    previous = next;
  }
  return best;
}
