#include "planar/boundary_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

using Index = std::size_t;

struct Vec {
  double x = 0;
  double y = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double f) { return {a.x * f, a.y * f}; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double norm(Vec a) { return std::hypot(a.x, a.y); }
Vec midpoint(Vec a, Vec b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }
Vec to_vec(GridPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
potrace_dpoint_t to_dpoint(Vec v) { return {v.x, v.y}; }

// A polygon edge may span at most this many points: long straight runs
// would otherwise cost time in the square of their length, and an extra
// vertex on a straight line changes nothing that is drawn.
constexpr int kMaxSpan = 400;
// How far the outline keeps from the grid point of a connected diagonal,
// in each coordinate, toward the pixel it turns around: a quarter pixel
// gives a diagonal line of single pixels its width, 1 / sqrt 2.
constexpr double kLinkMargin = 0.25;
// Runs of curves turning more than this are not joined into one.
constexpr double kMaxJoinedTurn = 179.0 * 3.14159265358979323846 / 180.0;
// The least alpha a curve is given, and the most.
constexpr double kMinAlpha = 0.55;
constexpr double kMaxAlpha = 1.0;

// Sums over the points of the chain, relative to its first point, so that
// the sums over any run of points take two subtractions.
struct PointSums {
  std::vector<double> x, y, xx, xy, yy;  // index k: the sum over points 0 .. k - 1

  explicit PointSums(std::span<const GridPoint> points) {
    const Index n = points.size();
    x.assign(n + 1, 0);
    y.assign(n + 1, 0);
    xx.assign(n + 1, 0);
    xy.assign(n + 1, 0);
    yy.assign(n + 1, 0);
    for (Index k = 0; k < n; ++k) {
      const double px = points[k].x - points[0].x, py = points[k].y - points[0].y;
      x[k + 1] = x[k] + px;
      y[k + 1] = y[k] + py;
      xx[k + 1] = xx[k] + px * px;
      xy[k + 1] = xy[k] + px * py;
      yy[k + 1] = yy[k] + py * py;
    }
  }
};

// How near, in each coordinate, a polygon edge passes the points it spans:
// `half` / `scale` of a pixel. Coordinates are multiplied by the scale, so
// that the corners of the squares around the points are whole numbers.
struct Reach {
  std::int64_t scale = 2;
  std::int64_t half = 1;
};

constexpr Reach kPolygonReach{2, 1};
constexpr std::int64_t kNearPixelsScale = 20;
constexpr Reach kNearPixelsPolygonReach{kNearPixelsScale,
                                        static_cast<std::int64_t>(kNearPixelsReach * kNearPixelsScale + 0.5)};

// The directions that a ray from one point may take to pass within the
// reach of every later point so far: between `low` and `high`,
// counter-clockwise.
struct Cone {
  Reach reach;
  bool set = false;
  std::int64_t low_x = 0, low_y = 0, high_x = 0, high_y = 0;

  static std::int64_t cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    return ax * by - ay * bx;
  }

  bool allows(std::int64_t dx, std::int64_t dy) const {
    if (!set) return true;
    const std::int64_t sx = reach.scale * dx, sy = reach.scale * dy;
    return cross(low_x, low_y, sx, sy) >= 0 && cross(sx, sy, high_x, high_y) >= 0 &&
           (low_x + high_x) * dx + (low_y + high_y) * dy > 0;
  }

  // Narrows the cone to the square around offset (qx, qy); false when no
  // direction is left.
  bool narrow(std::int64_t qx, std::int64_t qy) {
    std::int64_t lx = 0, ly = 0, hx = 0, hy = 0;
    bool first = true;
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) {
        const std::int64_t kx = reach.scale * qx + sx * reach.half, ky = reach.scale * qy + sy * reach.half;
        if (first) {
          lx = hx = kx;
          ly = hy = ky;
          first = false;
          continue;
        }
        if (cross(kx, ky, lx, ly) > 0) {
          lx = kx;
          ly = ky;
        }
        if (cross(hx, hy, kx, ky) > 0) {
          hx = kx;
          hy = ky;
        }
      }
    }
    if (!set) {
      set = true;
      low_x = lx, low_y = ly, high_x = hx, high_y = hy;
      return true;
    }
    if (cross(low_x, low_y, lx, ly) > 0) low_x = lx, low_y = ly;
    if (cross(hx, hy, high_x, high_y) > 0) high_x = hx, high_y = hy;
    return cross(low_x, low_y, high_x, high_y) >= 0;
  }

  // Narrows the cone to the directions that pass `w` on their left
  // (left true) or right; false when no direction is left.
  bool pass(std::int64_t wx, std::int64_t wy, bool left) {
    if (!set) return true;
    if (left) {
      if (cross(wx, wy, high_x, high_y) > 0) high_x = wx, high_y = wy;
    } else if (cross(low_x, low_y, wx, wy) > 0) {
      low_x = wx, low_y = wy;
    }
    return cross(low_x, low_y, high_x, high_y) >= 0;
  }
};

// Where a chain passes a connected diagonal it turns around a pixel; its
// outline must keep on that pixel's side, the margin away from the grid
// point. The point to pass, in quarter pixels from `origin`, and on which
// side of a line from before it to after it.
struct LinkPass {
  std::int64_t x = 0, y = 0;
  bool left = false;
};

LinkPass link_pass(GridPoint origin, GridPoint before, GridPoint at, GridPoint after) {
  const int qx = (after.x - at.x) - (at.x - before.x), qy = (after.y - at.y) - (at.y - before.y);
  const int turn = (at.x - before.x) * (after.y - at.y) - (at.y - before.y) * (after.x - at.x);
  // The pixel lies inside the turn; the outline cuts the corner there, so
  // the point lies on the outer side: left of a right turn.
  return {4 * static_cast<std::int64_t>(at.x - origin.x) + qx, 4 * static_cast<std::int64_t>(at.y - origin.y) + qy,
          turn < 0};
}

int direction_bit(GridPoint from, GridPoint to) {
  if (to.x > from.x) return 1;
  if (to.x < from.x) return 2;
  if (to.y > from.y) return 4;
  return 8;
}

// The root mean square of the distances of points i .. j from the line
// through points i and j, times that line's length.
double segment_penalty(std::span<const GridPoint> points, const PointSums& s, Index i, Index j) {
  const double m = static_cast<double>(j - i + 1);
  const double ax = points[i].x - points[0].x, ay = points[i].y - points[0].y;
  const double dx = points[j].x - points[i].x, dy = points[j].y - points[i].y;
  const double sx = s.x[j + 1] - s.x[i], sy = s.y[j + 1] - s.y[i];
  const double sxx = s.xx[j + 1] - s.xx[i], sxy = s.xy[j + 1] - s.xy[i], syy = s.yy[j + 1] - s.yy[i];
  const double xx = sxx - 2 * ax * sx + m * ax * ax;
  const double xy = sxy - ax * sy - ay * sx + m * ax * ay;
  const double yy = syy - 2 * ay * sy + m * ay * ay;
  const double sum = dy * dy * xx - 2 * dx * dy * xy + dx * dx * yy;
  return std::sqrt(std::max(0.0, sum) / m);
}

// The optimal polygon from the first point to the last: the indexes of its
// vertices. An edge passes within the reach of the points it spans, which
// take at most three of the four directions; `max_span` bounds its length.
std::vector<Index> optimal_polygon(std::span<const GridPoint> points, const PointSums& sums, Index max_span,
                                   const std::vector<bool>& at_link, Reach reach) {
  const Index n = points.size() - 1;
  constexpr int kUnreached = std::numeric_limits<int>::max();
  std::vector<int> count(n + 1, kUnreached);
  std::vector<double> penalty(n + 1, 0);
  std::vector<Index> previous(n + 1, 0);
  count[0] = 0;
  for (Index i = 0; i < n; ++i) {
    if (count[i] == kUnreached) continue;
    Cone cone{reach};
    int directions = 0;
    for (Index j = i + 1; j <= n && j - i <= max_span; ++j) {
      directions |= direction_bit(points[j - 1], points[j]);
      if (directions == 15) break;
      const std::int64_t dx = points[j].x - points[i].x, dy = points[j].y - points[i].y;
      if (cone.allows(dx, dy)) {
        const int c = count[i] + 1;
        if (c <= count[j]) {
          const double p = penalty[i] + segment_penalty(points, sums, i, j);
          if (c < count[j] || p < penalty[j]) {
            count[j] = c;
            penalty[j] = p;
            previous[j] = i;
          }
        }
      }
      if ((dx != 0 || dy != 0) && !cone.narrow(dx, dy)) break;
      if (at_link[j] && j < n) {
        const LinkPass link = link_pass(points[i], points[j - 1], points[j], points[j + 1]);
        if (!cone.pass(link.x, link.y, link.left)) break;
      }
    }
  }
  std::vector<Index> vertices;
  for (Index j = n; j > 0; j = previous[j]) vertices.push_back(j);
  vertices.push_back(0);
  std::reverse(vertices.begin(), vertices.end());
  return vertices;
}

// A least-squares line: its centroid and unit normal.
struct Line {
  Vec centroid;
  Vec normal;
};

Line fit_line(const PointSums& s, GridPoint origin, Index i, Index j) {
  const double m = static_cast<double>(j - i + 1);
  const double cx = (s.x[j + 1] - s.x[i]) / m, cy = (s.y[j + 1] - s.y[i]) / m;
  const double a = (s.xx[j + 1] - s.xx[i]) / m - cx * cx;
  const double b = (s.xy[j + 1] - s.xy[i]) / m - cx * cy;
  const double c = (s.yy[j + 1] - s.yy[i]) / m - cy * cy;
  const double largest = (a + c) / 2 + std::sqrt((a - c) * (a - c) / 4 + b * b);
  Vec u{largest - c, b};
  const Vec other{b, largest - a};
  if (norm(other) > norm(u)) u = other;
  const double length = norm(u);
  if (length == 0) u = {1, 0};
  else u = u * (1 / length);
  return {{cx + origin.x, cy + origin.y}, {-u.y, u.x}};
}

// A quadratic form in the point p: p'Ap - 2b'p.
struct Quadratic {
  double a00 = 0, a01 = 0, a11 = 0, b0 = 0, b1 = 0;

  void add_line(const Line& line) {
    const double h = dot(line.normal, line.centroid);
    a00 += line.normal.x * line.normal.x;
    a01 += line.normal.x * line.normal.y;
    a11 += line.normal.y * line.normal.y;
    b0 += h * line.normal.x;
    b1 += h * line.normal.y;
  }
  double at(Vec p) const {
    return a00 * p.x * p.x + 2 * a01 * p.x * p.y + a11 * p.y * p.y - 2 * (b0 * p.x + b1 * p.y);
  }
};

struct Box {
  double x0, x1, y0, y1;
};

// The point of the box where the form is least.
Vec least_in_box(const Quadratic& q, const Box& box) {
  const double det = q.a00 * q.a11 - q.a01 * q.a01;
  const Vec free{(q.b0 * q.a11 - q.b1 * q.a01) / det, (q.a00 * q.b1 - q.a01 * q.b0) / det};
  if (free.x >= box.x0 && free.x <= box.x1 && free.y >= box.y0 && free.y <= box.y1) return free;
  Vec best{box.x0, box.y0};
  double best_value = std::numeric_limits<double>::infinity();
  const auto consider = [&](Vec p) {
    const double v = q.at(p);
    if (v < best_value) {
      best_value = v;
      best = p;
    }
  };
  for (const double x : {box.x0, box.x1}) consider({x, std::clamp((q.b1 - q.a01 * x) / q.a11, box.y0, box.y1)});
  for (const double y : {box.y0, box.y1}) consider({std::clamp((q.b0 - q.a01 * y) / q.a00, box.x0, box.x1), y});
  return best;
}

// Pulls a vertex whose lines are (nearly) parallel toward its grid point.
constexpr double kAnchorWeight = 1e-4;

// One piece of the fitted outline, around one polygon vertex: a corner runs
// from `start` straight to `vertex` and on to `end`; a curve is the cubic
// start, c0, c1, end.
struct Piece {
  bool corner = true;
  Vec start, c0, c1, end, vertex;
  Vec edge_in, edge_out;  // directions of the polygon edges before and after the vertex
  int turn_sign = 0;      // +1 left, -1 right, 0 straight on
  double turn = 0;        // the angle between the edges
};

Piece piece_at(Vec before, Vec vertex, Vec after, double alpha_max) {
  Piece piece;
  piece.vertex = vertex;
  piece.start = midpoint(before, vertex);
  piece.end = midpoint(vertex, after);
  piece.edge_in = vertex - before;
  piece.edge_out = after - vertex;
  const double turn_cross = cross(piece.edge_in, piece.edge_out);
  piece.turn_sign = turn_cross > 0 ? 1 : (turn_cross < 0 ? -1 : 0);
  piece.turn = std::fabs(std::atan2(turn_cross, dot(piece.edge_in, piece.edge_out)));
  // The curve through the midpoints that comes as near the vertex as the
  // unit square around it reaches, measured across the line through the
  // midpoints: at distance 1 - 3 alpha / 4 of the vertex's.
  const Vec chord = piece.end - piece.start;
  const double reach = (std::fabs(chord.x) + std::fabs(chord.y)) / 2;
  const double depth = reach > 0 ? std::fabs(cross(chord, vertex - piece.start)) / reach : 0;
  const double alpha = depth > 1 ? (1 - 1 / depth) / 0.75 : 0;
  if (alpha > alpha_max) return piece;
  piece.corner = false;
  const double a = std::clamp(alpha, kMinAlpha, kMaxAlpha);
  piece.c0 = piece.start + (vertex - piece.start) * a;
  piece.c1 = piece.end + (vertex - piece.end) * a;
  return piece;
}

// The signed area swept by a cubic about the origin: between the curve and
// the lines from the origin to its ends.
double cubic_area(Vec q0, Vec q1, Vec q2, Vec q3) {
  return (6 * cross(q0, q1) + 3 * cross(q0, q2) + cross(q0, q3) + 3 * cross(q1, q2) + 3 * cross(q1, q3) +
          6 * cross(q2, q3)) /
         20;
}

double piece_area(const Piece& p, Vec origin) {
  if (p.corner) {
    return (cross(p.start - origin, p.vertex - origin) + cross(p.vertex - origin, p.end - origin)) / 2;
  }
  return cubic_area(p.start - origin, p.c0 - origin, p.c1 - origin, p.end - origin);
}

Vec cubic_point(Vec p0, Vec p1, Vec p2, Vec p3, double t) {
  const double s = 1 - t;
  return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

// The parameter in [0, 1] where the cubic's tangent is parallel to `e`.
std::optional<double> parallel_tangent(Vec p0, Vec p1, Vec p2, Vec p3, Vec e) {
  const double a = cross(p1 - p0, e), b = cross(p2 - p1, e), c = cross(p3 - p2, e);
  const double qa = a - 2 * b + c, qb = 2 * (b - a), qc = a;
  constexpr double kTiny = 1e-12;
  if (std::fabs(qa) < kTiny) {
    if (std::fabs(qb) < kTiny) return std::nullopt;
    const double t = -qc / qb;
    if (t >= 0 && t <= 1) return t;
    return std::nullopt;
  }
  const double discriminant = qb * qb - 4 * qa * qc;
  if (discriminant < 0) return std::nullopt;
  const double root = std::sqrt(discriminant);
  for (const double t : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)}) {
    if (t >= 0 && t <= 1) return t;
  }
  return std::nullopt;
}

// The distance between the tangent of the cubic parallel to `e` and the
// line through `on` along `e`; nothing when the cubic has no such tangent.
std::optional<double> tangent_distance(Vec p0, Vec p1, Vec p2, Vec p3, Vec e, Vec on) {
  const std::optional<double> t = parallel_tangent(p0, p1, p2, p3, e);
  const double length = norm(e);
  if (!t || length == 0) return std::nullopt;
  return std::fabs(cross(e, cubic_point(p0, p1, p2, p3, *t) - on)) / length;
}

struct Joined {
  Piece piece;
  double penalty = 0;
};

// One cubic for the curves first .. last: from the first's start to the
// last's end, tangent to the same edges there, enclosing the same area,
// and within `tolerance` of every curve it replaces (at the tangents
// parallel to their chords and to the edges between them).
std::optional<Joined> join_curves(const std::vector<Piece>& pieces, Index first, Index last, double tolerance) {
  const Piece& a = pieces[first];
  const Piece& b = pieces[last];
  const Vec p0 = a.start, p3 = b.end, t0 = a.edge_in, t1 = b.edge_out;
  const double denominator = cross(t0, t1);
  if (std::fabs(denominator) < 1e-12) return std::nullopt;
  const double s = cross(p3 - p0, t1) / denominator;
  const Vec apex = p0 + t0 * s;
  if (s <= 0 || dot(p3 - apex, t1) <= 0) return std::nullopt;

  double area = 0;  // the chord back to p0, the origin, sweeps none
  for (Index k = first; k <= last; ++k) area += piece_area(pieces[k], p0);
  // The joined cubic with controls a fraction f of the way to the apex
  // encloses k f (4 - f) with the chord.
  const double unit = 3 * cross(apex - p0, p3 - p0) / 20;
  if (unit == 0) return std::nullopt;
  const double ratio = area / unit;
  if (ratio < 0 || ratio > 4) return std::nullopt;
  const double f = 2 - std::sqrt(4 - ratio);
  const Vec p1 = p0 + (apex - p0) * f, p2 = p3 + (apex - p3) * f;

  Joined joined;
  for (Index k = first; k <= last; ++k) {
    const Piece& piece = pieces[k];
    const Vec middle = cubic_point(piece.start, piece.c0, piece.c1, piece.end, 0.5);
    const std::optional<double> apex_distance = tangent_distance(p0, p1, p2, p3, piece.end - piece.start, middle);
    if (!apex_distance || *apex_distance > tolerance) return std::nullopt;
    joined.penalty += *apex_distance * *apex_distance;
    if (k == last) continue;
    const std::optional<double> joint_distance = tangent_distance(p0, p1, p2, p3, piece.edge_out, piece.end);
    if (!joint_distance || *joint_distance > tolerance) return std::nullopt;
    joined.penalty += *joint_distance * *joint_distance;
  }
  joined.piece = a;
  joined.piece.corner = false;
  joined.piece.c0 = p1;
  joined.piece.c1 = p2;
  joined.piece.end = p3;
  joined.piece.edge_out = t1;
  return joined;
}

bool joinable(const Piece& a, const Piece& b) {
  return !a.corner && !b.corner && a.turn_sign != 0 && a.turn_sign == b.turn_sign;
}

// The fewest pieces, then the least penalty, that the runs of curves join
// into.
std::vector<Piece> optimize_curves(const std::vector<Piece>& pieces, double tolerance) {
  const Index n = pieces.size();
  std::vector<int> count(n + 1, 0);
  std::vector<double> penalty(n + 1, 0);
  std::vector<Index> from(n + 1, 0);
  std::vector<Piece> made(n + 1);
  for (Index j = 0; j < n; ++j) {
    count[j + 1] = count[j] + 1;
    penalty[j + 1] = penalty[j];
    from[j + 1] = j;
    made[j + 1] = pieces[j];
    double turn = pieces[j].turn;
    for (Index i = j; i-- > 0;) {
      if (!joinable(pieces[i], pieces[j])) break;
      turn += pieces[i].turn;
      if (turn >= kMaxJoinedTurn) break;
      const int c = count[i] + 1;
      if (c > count[j + 1]) continue;
      const std::optional<Joined> joined = join_curves(pieces, i, j, tolerance);
      if (!joined) continue;
      const double p = penalty[i] + joined->penalty;
      if (c < count[j + 1] || p < penalty[j + 1]) {
        count[j + 1] = c;
        penalty[j + 1] = p;
        from[j + 1] = i;
        made[j + 1] = joined->piece;
      }
    }
  }
  std::vector<Piece> result;
  for (Index j = n; j > 0; j = from[j]) result.push_back(made[j]);
  std::reverse(result.begin(), result.end());
  return result;
}

// Points along the fitted chain from `start`, each cubic sampled finely
// enough (chords within kSampleTolerance by the bound on its second
// derivative) that straight lines fitted to the points keep to the curve.
constexpr double kSampleTolerance = 0.02;
constexpr int kMaxSamples = 64;

std::vector<Vec> sampled_chain(Vec start, const std::vector<FittedSegment>& segments) {
  std::vector<Vec> points = {start};
  Vec from = start;
  for (const FittedSegment& segment : segments) {
    const Vec c0{segment.c[0].x, segment.c[0].y}, c1{segment.c[1].x, segment.c[1].y};
    const Vec c2{segment.c[2].x, segment.c[2].y};
    if (segment.tag == POTRACE_CORNER) {
      points.push_back(c1);
    } else {
      const double bend = std::max(norm(from - c0 * 2 + c1), norm(c0 - c1 * 2 + c2));
      const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / kSampleTolerance))), 1,
                                   kMaxSamples);
      for (int k = 1; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps, s = 1 - t;
        points.push_back(from * (s * s * s) + c0 * (3 * s * s * t) + c1 * (3 * s * t * t) + c2 * (t * t * t));
      }
    }
    points.push_back(c2);
    from = c2;
  }
  return points;
}

double distance_to_line(Vec p, Vec a, Vec b) {
  const Vec ab = b - a;
  const double length = dot(ab, ab);
  const double t = length > 0 ? std::clamp(dot(p - a, ab) / length, 0.0, 1.0) : 0.0;
  return norm(p - (a + ab * t));
}

// Marks in `keep` the points of first .. last that Douglas-Peucker keeps
// for the tolerance (D. H. Douglas and T. K. Peucker, "Algorithms for the
// reduction of the number of points required to represent a digitized line
// or its caricature", 1973), the two ends among them.
void douglas_peucker(const std::vector<Vec>& points, Index first, Index last, double tolerance,
                     std::vector<bool>& keep) {
  keep[first] = keep[last] = true;
  std::vector<std::pair<Index, Index>> spans = {{first, last}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    Index farthest = a;
    double distance = tolerance;
    for (Index k = a + 1; k < b; ++k) {
      const double d = distance_to_line(points[k], points[a], points[b]);
      if (d > distance) {
        distance = d;
        farthest = k;
      }
    }
    if (farthest == a) continue;
    keep[farthest] = true;
    spans.emplace_back(a, farthest);
    spans.emplace_back(farthest, b);
  }
}

// Straight lines from `start` through the points of `line`, laid out two
// to a corner segment, an odd last one as a cubic with its controls on it.
std::vector<FittedSegment> lines_from(Vec start, const std::vector<Vec>& line) {
  std::vector<FittedSegment> straight;
  Index k = 0;
  for (; k + 1 < line.size(); k += 2) {
    FittedSegment segment;
    segment.c[1] = to_dpoint(line[k]);
    segment.c[2] = to_dpoint(line[k + 1]);
    straight.push_back(segment);
  }
  if (k < line.size()) {
    const Vec from = k == 0 ? start : line[k - 1];
    FittedSegment segment;
    segment.tag = POTRACE_CURVETO;
    segment.c[0] = to_dpoint(from + (line[k] - from) * (1.0 / 3));
    segment.c[1] = to_dpoint(from + (line[k] - from) * (2.0 / 3));
    segment.c[2] = to_dpoint(line[k]);
    straight.push_back(segment);
  }
  return straight;
}

// How far from a straight line a corner may lie and still count as on it.
constexpr double kCollinear = 1e-6;

// The chain as the fewest straight lines within the tolerance of its
// curves. An open chain is straightened from node to node, its half edges
// to them with it: its head and tail become its first and last corners
// kept, or the middle of the line between the nodes when it keeps none. A
// loop is straightened from its head round to it again, and keeps its own
// segments where it would keep fewer than three corners.
void straighten(FittedChain& fitted, bool closed, Vec start_node, Vec end_node, double tolerance) {
  const Vec head{fitted.head.x, fitted.head.y};
  std::vector<Vec> points = sampled_chain(head, fitted.segments);
  if (!closed) {
    points.insert(points.begin(), start_node);
    points.push_back(end_node);
  }
  std::vector<bool> keep(points.size(), false);
  const Index last = points.size() - 1;
  if (closed) {
    // A loop is cut at its start and at the point farthest from it.
    Index farthest = 0;
    for (Index k = 1; k < last; ++k) {
      if (norm(points[k] - head) > norm(points[farthest] - head)) farthest = k;
    }
    if (farthest == 0) return;
    douglas_peucker(points, 0, farthest, tolerance, keep);
    douglas_peucker(points, farthest, last, tolerance, keep);
  } else {
    douglas_peucker(points, 0, last, tolerance, keep);
  }
  std::vector<Vec> line;
  for (Index k = 1; k <= last; ++k) {
    if (keep[k]) line.push_back(points[k]);
  }
  if (closed) {
    if (line.size() < 4) return;
    fitted.segments = lines_from(head, line);
    return;
  }
  line.pop_back();  // the end node
  if (line.empty()) {
    fitted.head = fitted.tail = to_dpoint(midpoint(start_node, end_node));
    fitted.segments.clear();
    return;
  }
  const Vec first = line.front();
  fitted.head = to_dpoint(first);
  fitted.tail = to_dpoint(line.back());
  line.erase(line.begin());
  fitted.segments = lines_from(first, line);
}

FittedSegment segment_of(const Piece& piece) {
  FittedSegment segment;
  segment.c[2] = to_dpoint(piece.end);
  if (piece.corner) {
    segment.c[1] = to_dpoint(piece.vertex);
    return segment;
  }
  segment.tag = POTRACE_CURVETO;
  segment.c[0] = to_dpoint(piece.c0);
  segment.c[1] = to_dpoint(piece.c1);
  return segment;
}

// The vertexes where the chain turns: the exact outline of its pixels.
std::vector<Index> turning_points(std::span<const GridPoint> points, bool closed) {
  const Index n = points.size() - 1;
  std::vector<Index> vertices;
  if (!closed) vertices.push_back(0);
  for (Index k = closed ? 0 : 1; k < n; ++k) {
    const GridPoint before = points[k == 0 ? n - 1 : k - 1], after = points[k + 1];
    if (direction_bit(before, points[k]) != direction_bit(points[k], after)) vertices.push_back(k);
  }
  if (!closed) vertices.push_back(n);
  return vertices;
}

// The least point of the chain (lowest, then leftmost): a loop turns there,
// so it makes a good first vertex.
Index lowest_point(std::span<const GridPoint> points) {
  Index best = 0;
  for (Index k = 1; k + 1 < points.size(); ++k) {
    if (points[k].y < points[best].y || (points[k].y == points[best].y && points[k].x < points[best].x)) best = k;
  }
  return best;
}

// The box a vertex may move in: the unit square around its grid point, or
// at a connected diagonal the part of it inside the pixel the chain turns
// around there.
Box vertex_box(GridPoint p, GridPoint before, GridPoint after, bool at_link) {
  Box box{p.x - 0.5, p.x + 0.5, p.y - 0.5, p.y + 0.5};
  if (!at_link) return box;
  const int qx = (after.x - p.x) - (p.x - before.x), qy = (after.y - p.y) - (p.y - before.y);
  if (qx > 0) box.x0 = p.x + kLinkMargin;
  if (qx < 0) box.x1 = p.x - kLinkMargin;
  if (qy > 0) box.y0 = p.y + kLinkMargin;
  if (qy < 0) box.y1 = p.y - kLinkMargin;
  return box;
}

// Moved vertices can take an edge to the wrong side of a connected diagonal
// it spans, where the edge between the grid points kept to the right side:
// the vertices of such an edge go back halfway toward their grid points,
// and at last all the way.
void keep_link_passes(std::span<const GridPoint> points, const std::vector<Index>& polygon,
                      const std::vector<bool>& at_link, bool closed, std::vector<Vec>& vertex) {
  const Index edges = polygon.size() - 1;
  const auto grid = [&](Index k) { return to_vec(points[polygon[k]]); };
  const auto vertex_at = [&](Index k) -> Vec& { return vertex[closed && k == edges ? 0 : k]; };
  constexpr int kHalvings = 4;
  for (int round = 0; round <= kHalvings; ++round) {
    bool moved = false;
    for (Index e = 0; e < edges; ++e) {
      const Vec a = vertex_at(e), b = vertex_at(e + 1);
      bool wrong = false;
      for (Index k = polygon[e] + 1; k < polygon[e + 1] && !wrong; ++k) {
        if (!at_link[k]) continue;
        const LinkPass link = link_pass(points[0], points[k - 1], points[k], points[k + 1]);
        const Vec w{link.x / 4.0 + points[0].x, link.y / 4.0 + points[0].y};
        const double side = cross(b - a, w - a);
        wrong = link.left ? side < 0 : side > 0;
      }
      if (!wrong) continue;
      moved = true;
      for (const Index k : {e, e + 1}) {
        Vec& v = vertex_at(k);
        v = round == kHalvings ? grid(k) : midpoint(v, grid(k));
      }
    }
    if (!moved) return;
  }
}

}  // namespace

FittedChain fit_boundary(std::span<const GridPoint> chain, bool closed, FitLevel level,
                         std::span<const std::int32_t> link_points, const FitSettings& settings) {
  const bool exact = level == FitLevel::kPixels;
  const bool on_grid = level >= FitLevel::kNearPixels;
  const Index n = chain.size() - 1;
  // A loop is fitted from its lowest point, around to it again.
  const Index shift = closed ? lowest_point(chain) : 0;
  std::vector<GridPoint> points(n + 1);
  for (Index k = 0; k <= n; ++k) points[k] = chain[closed ? (k + shift) % n : k];
  std::vector<bool> at_link(n + 1, false);
  for (const std::int32_t k : link_points) {
    const Index shifted = closed ? (static_cast<Index>(k) % n + n - shift) % n : static_cast<Index>(k);
    at_link[shifted] = true;
    if (closed && shifted == 0) at_link[n] = true;
  }

  const PointSums sums(points);
  std::vector<Index> polygon;
  if (exact) {
    polygon = turning_points(points, closed);
    if (closed) polygon.push_back(n);
  } else {
    // A loop's polygon needs three vertices at least: no edge spans half of it.
    polygon = optimal_polygon(points, sums, closed ? std::min<Index>(kMaxSpan, (n - 1) / 2) : kMaxSpan, at_link,
                              on_grid ? kNearPixelsPolygonReach : kPolygonReach);
    // Two steps around a pixel's corner between two nodes keep the corner:
    // cut straight, the outlines along that pixel's other sides, fitted as
    // straight, would meet on the same line.
    if (!closed && n == 2 && polygon.size() == 2 && !(points[0].x == points[2].x || points[0].y == points[2].y))
      polygon = {0, 1, 2};
  }
  const Index m = polygon.size() - 1;  // edges; a loop's last vertex is its first
  const Index vertex_count = closed ? m : m + 1;

  // Vertices: the ends of an open chain stay; the others move to where the
  // lines fitted to their two edges meet, within their boxes.
  std::vector<Vec> vertex(vertex_count);
  for (Index k = 0; k < vertex_count; ++k) vertex[k] = to_vec(points[polygon[k]]);
  if (!on_grid) {
    std::vector<Line> lines(m);
    for (Index e = 0; e < m; ++e) lines[e] = fit_line(sums, points[0], polygon[e], polygon[e + 1]);
    for (Index k = closed ? 0 : 1; k < m; ++k) {
      const Index at = polygon[k];
      Quadratic q;
      q.add_line(lines[k == 0 ? m - 1 : k - 1]);
      q.add_line(lines[k]);
      const Vec anchor = to_vec(points[at]);
      q.a00 += kAnchorWeight;
      q.a11 += kAnchorWeight;
      q.b0 += kAnchorWeight * anchor.x;
      q.b1 += kAnchorWeight * anchor.y;
      const GridPoint before = points[at == 0 ? n - 1 : at - 1], after = points[at + 1];
      vertex[k] = least_in_box(q, vertex_box(points[at], before, after, at_link[at]));
    }
    keep_link_passes(points, polygon, at_link, closed, vertex);
  } else {
    // Vertices on the grid cut the corner of a connected diagonal by the
    // margin, so that the outlines on its two sides keep apart.
    for (Index k = closed ? 0 : 1; k < m; ++k) {
      const Index at = polygon[k];
      if (!at_link[at]) continue;
      const GridPoint before = points[at == 0 ? n - 1 : at - 1], after = points[at + 1];
      const Box box = vertex_box(points[at], before, after, true);
      vertex[k] = {std::clamp<double>(points[at].x, box.x0, box.x1), std::clamp<double>(points[at].y, box.y0, box.y1)};
    }
  }

  // One piece per vertex that can turn: every vertex of a loop, the inner
  // ones of a chain.
  std::vector<Piece> pieces;
  const double alpha_max = level >= FitLevel::kPolygon ? -1 : settings.alpha_max;
  for (Index k = closed ? 0 : 1; k < (closed ? vertex_count : vertex_count - 1); ++k) {
    const Vec before = vertex[k == 0 ? vertex_count - 1 : k - 1];
    const Vec after = vertex[k + 1 == vertex_count ? 0 : k + 1];
    pieces.push_back(piece_at(before, vertex[k], after, alpha_max));
  }
  if (settings.optimize_curves && level == FitLevel::kFitted && pieces.size() > 1) {
    // A loop starts its runs after a corner or a change of turn, where no
    // run can pass.
    if (closed) {
      Index first = 0;
      for (Index k = 0; k < pieces.size(); ++k) {
        if (!joinable(pieces[(k + pieces.size() - 1) % pieces.size()], pieces[k])) {
          first = k;
          break;
        }
      }
      std::rotate(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end());
    }
    pieces = optimize_curves(pieces, settings.opt_tolerance);
  }

  FittedChain fitted;
  for (const Piece& piece : pieces) fitted.segments.push_back(segment_of(piece));
  const Vec head = closed ? pieces.back().end : pieces.empty() ? midpoint(vertex[0], vertex[1]) : pieces.front().start;
  const Vec tail = closed || pieces.empty() ? head : pieces.back().end;
  fitted.head = to_dpoint(head);
  fitted.tail = to_dpoint(tail);
  if (settings.straight_tolerance > 0 && !on_grid && !fitted.segments.empty())
    straighten(fitted, closed, to_vec(points[0]), to_vec(points[n]), settings.straight_tolerance);
  return fitted;
}

std::vector<FittedSegment> straight_segments(potrace_dpoint_t start, std::span<const potrace_dpoint_t> corners) {
  std::vector<Vec> line;
  line.reserve(corners.size());
  for (const potrace_dpoint_t& p : corners) line.push_back({p.x, p.y});
  return lines_from({start.x, start.y}, line);
}

void drop_straight_corners(FittedChain& fitted, std::span<const GridPoint> points, bool closed) {
  if (fitted.segments.empty()) return;
  straighten(fitted, closed, to_vec(points.front()), to_vec(points.back()), kCollinear);
}
