#include "planar/corner_thinning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <tuple>
#include <vector>

namespace {

using Index = std::size_t;

struct Point {
  double x = 0;
  double y = 0;
};

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point to_point(GridPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
Point to_point(potrace_dpoint_t p) { return {p.x, p.y}; }

// As the whole-chain check counts it (planar/pixel_distance.h): a point
// whose margin below the limit is under this strays.
constexpr double kLeastMargin = 0.05;
// Grid points beyond the span of a removed corner whose pixels and edges
// are looked at as well: a line moved near the span's ends still passes
// them.
constexpr Index kSpanSlack = 3;
// A corner whose neighbours span more grid points than this stays: the
// checks along the span cost its length each.
constexpr Index kMaxSpan = 200;

// The drawn line: an open chain from its start node through its corners
// to its end node, a closed one from its head round to it again.
std::vector<Point> drawn_corners(std::span<const GridPoint> points, bool closed, const FittedChain& fitted) {
  std::vector<Point> line;
  if (!closed) line.push_back(to_point(points.front()));
  line.push_back(to_point(fitted.head));
  for (const FittedSegment& segment : fitted.segments) {
    if (segment.tag == POTRACE_CORNER) line.push_back(to_point(segment.c[1]));
    line.push_back(to_point(segment.c[2]));
  }
  if (!closed) line.push_back(to_point(points.back()));
  return line;
}

// The square of the distance: the nearest of many pieces is found without
// a square root for each.
double squared_distance_to_piece(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// Whether every point of the piece a-b lies within `limit` by `distance`:
// a point with margin m vouches for the next m of the piece.
template <typename Distance>
bool piece_within(Point a, Point b, double limit, const Distance& distance) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  for (double s = 0;;) {
    const double t = length > 0 ? std::min(s, length) / length : 0.0;
    const double margin = limit - distance({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    if (margin < kLeastMargin) return false;
    if (s >= length) return true;
    s += margin;
  }
}

// The grid points along the chain where each corner lies nearest, in
// order: each searched from the one before, down to the nearest point of
// the first run of points within reach.
std::vector<Index> nearest_points(const std::vector<Point>& path, const std::vector<Point>& line, bool closed) {
  const Index last = path.size() - 1;
  std::vector<Index> at(line.size(), 0);
  const auto distance = [&](Index j, const Point& p) { return std::hypot(path[j].x - p.x, path[j].y - p.y); };
  for (Index k = 1; k + 1 < line.size(); ++k) {
    Index j = at[k - 1];
    while (j < last && distance(j, line[k]) > 1.5) ++j;
    while (j < last && distance(j + 1, line[k]) <= distance(j, line[k])) ++j;
    at[k] = j;
  }
  at.back() = last;
  if (closed) at.front() = 0;
  return at;
}

// A pixel beside the chain's steps: its centre and whether its region is
// the one on the chain's left.
struct SidePixel {
  double x = 0;
  double y = 0;
  bool left = false;
  auto operator<=>(const SidePixel&) const = default;
};

}  // namespace

std::optional<FittedChain> thin_corners(std::span<const GridPoint> points, bool closed, const FittedChain& fitted,
                                        double limit) {
  std::vector<Point> line = drawn_corners(points, closed, fitted);
  // A closed chain's path starts at the grid point nearest its head, so that
  // both run the same way from the same place.
  std::vector<Point> path;
  const Index n = points.size() - 1;
  Index shift = 0;
  if (closed) {
    double best = HUGE_VAL;
    for (Index j = 0; j < n; ++j) {
      const double d = std::hypot(points[j].x - line[0].x, points[j].y - line[0].y);
      if (d < best) best = d, shift = j;
    }
  }
  for (Index j = 0; j <= n; ++j) path.push_back(to_point(points[closed ? (j + shift) % n : j]));
  const std::vector<Index> at = nearest_points(path, line, closed);

  const Index m = line.size();
  std::vector<Index> before(m), after(m);
  for (Index k = 0; k < m; ++k) {
    before[k] = k == 0 ? 0 : k - 1;
    after[k] = k + 1 == m ? k : k + 1;
  }
  std::vector<int> version(m, 0);
  Index corners = m - 2;  // between the fixed ends
  const auto area = [&](Index k) { return std::abs(cross(line[k] - line[before[k]], line[after[k]] - line[k])); };
  using Entry = std::tuple<double, Index, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (Index k = 1; k + 1 < m; ++k) queue.emplace(area(k), k, 0);

  // Whether the corner k can go: the line from its neighbours a to b keeps
  // near the path between them, the path there keeps near the lines left,
  // and no pixel beside that part of the path moves to its wrong side.
  const auto removable = [&](Index k) {
    const Index a = before[k], b = after[k];
    const Index from = at[a], to = at[b];
    if (from > to || to - from > kMaxSpan) return false;
    const Index low = from > kSpanSlack ? from - kSpanSlack : 0, high = std::min(to + kSpanSlack, n);
    const auto to_path = [&](Point p) {
      double nearest = HUGE_VAL;
      for (Index j = low; j < high; ++j) nearest = std::min(nearest, squared_distance_to_piece(p, path[j], path[j + 1]));
      return std::sqrt(nearest);
    };
    if (!piece_within(line[a], line[b], limit, to_path)) return false;
    const Point outer_a = line[before[a]], outer_b = line[after[b]];
    const auto to_line = [&](Point p) {
      return std::sqrt(std::min({squared_distance_to_piece(p, outer_a, line[a]),
                                 squared_distance_to_piece(p, line[a], line[b]),
                                 squared_distance_to_piece(p, line[b], outer_b)}));
    };
    for (Index j = from; j < to; ++j) {
      if (!piece_within(path[j], path[j + 1], limit, to_line)) return false;
    }
    // The triangle a, k, b changes sides: a pixel of the side it leaves
    // goes wrong, one of the other side comes right.
    const double turn = cross(line[b] - line[a], line[k] - line[a]);
    if (turn == 0) return true;
    std::vector<SidePixel> moved;
    const auto inside = [&](Point p, bool& on_chord) {
      const double s1 = cross(line[k] - line[a], p - line[a]), s2 = cross(line[b] - line[k], p - line[k]);
      const double s3 = cross(line[a] - line[b], p - line[b]);
      const bool in = turn > 0 ? s1 <= 0 && s2 <= 0 && s3 <= 0 : s1 >= 0 && s2 >= 0 && s3 >= 0;
      on_chord = s3 == 0;
      return in;
    };
    int wrong = 0;
    for (Index j = low; j < high; ++j) {
      const double dx = path[j + 1].x - path[j].x, dy = path[j + 1].y - path[j].y;
      const double mx = path[j].x + dx / 2, my = path[j].y + dy / 2;
      for (const SidePixel pixel : {SidePixel{mx - dy / 2, my + dx / 2, true}, SidePixel{mx + dy / 2, my - dx / 2, false}}) {
        bool on_chord = false;
        if (!inside({pixel.x, pixel.y}, on_chord)) continue;
        moved.push_back(pixel);
      }
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    for (const SidePixel& pixel : moved) {
      bool on_chord = false;
      inside({pixel.x, pixel.y}, on_chord);
      // A corner left of the chord bulges left: the triangle lies right of
      // the old line and left of the new one (on it, a pixel counts as
      // neither side's).
      const bool placed_well = (turn > 0) != pixel.left;
      if (placed_well) ++wrong;
      else if (!on_chord) --wrong;
    }
    return wrong <= 0;
  };

  std::vector<bool> alive(m, true);
  while (!queue.empty()) {
    const auto [_, k, seen] = queue.top();
    queue.pop();
    if (!alive[k] || seen != version[k]) continue;
    if (closed && corners <= 2) break;
    if (!removable(k)) continue;
    alive[k] = false;
    --corners;
    const Index a = before[k], b = after[k];
    after[a] = b;
    before[b] = a;
    for (const Index neighbour : {a, b}) {
      if (neighbour == 0 || neighbour + 1 == m) continue;
      queue.emplace(area(neighbour), neighbour, ++version[neighbour]);
    }
  }

  if (corners == m - 2) return std::nullopt;
  std::vector<potrace_dpoint_t> kept;
  for (Index k = 1; k + (closed ? 0 : 1) < m; ++k) {
    if (alive[k]) kept.push_back({line[k].x, line[k].y});
  }
  FittedChain thinned;
  if (closed) {
    thinned.head = thinned.tail = {line[0].x, line[0].y};
    thinned.segments = straight_segments(thinned.head, kept);
    return thinned;
  }
  if (kept.empty()) {
    const Point a = line.front(), b = line.back();
    thinned.head = thinned.tail = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    return thinned;
  }
  thinned.head = kept.front();
  thinned.tail = kept.back();
  thinned.segments = straight_segments(kept.front(), std::span(kept).subspan(1));
  return thinned;
}
