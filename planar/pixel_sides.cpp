#include "planar/pixel_sides.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "trace/curve_chords.h"

namespace {

using Index = std::size_t;

// A pixel whose centre the curve passes through is tested at this
// distance nearer the step instead, off the curve.
constexpr double kOnCurve = 1.0 / 64;

struct Point {
  double x = 0;
  double y = 0;
};

// The closed ring of the fitted curve from the chain's start to its end
// and back along the pixel edges. A closed chain's two loops are joined by
// one line walked both ways, which winds about no point.
std::vector<Point> curve_and_pixel_ring(const std::vector<GridPoint>& pixels, bool closed, const FittedChain& fitted) {
  std::vector<Point> ring;
  const auto add = [&](const potrace_dpoint_t& p) { ring.push_back({p.x, p.y}); };
  const auto add_grid = [&](const GridPoint& p) {
    ring.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  };
  if (!closed) add_grid(pixels.front());
  add(fitted.head);
  potrace_dpoint_t previous = fitted.head;
  for (const FittedSegment& segment : fitted.segments) {
    if (segment.tag == POTRACE_CORNER) {
      add(segment.c[1]);
      add(segment.c[2]);
    } else {
      for (int k = 1; k <= kChordsPerCurve; ++k) {
        add(chord_point(previous, segment.c[0], segment.c[1], segment.c[2], static_cast<double>(k) / kChordsPerCurve));
      }
    }
    previous = segment.c[2];
  }
  for (auto p = pixels.rbegin(); p != pixels.rend(); ++p) add_grid(*p);
  if (closed) add(fitted.head);
  return ring;
}

}  // namespace

MisplacedPixels misplaced_pixels(const BoundaryGraph& graph, const BoundaryChain& chain, const FittedChain& fitted,
                                 bool on_curve) {
  const std::vector<GridPoint> pixels = chain_points(graph, chain);
  const std::vector<Point> ring = curve_and_pixel_ring(pixels, chain.closed, fitted);

  // The ring's edges sorted into the rows of pixels they pass.
  double low = ring.front().y, high = ring.front().y;
  for (const Point& p : ring) {
    low = std::min(low, p.y);
    high = std::max(high, p.y);
  }
  const long first_row = static_cast<long>(std::floor(low));
  const long rows = static_cast<long>(std::floor(high)) - first_row + 1;
  std::vector<std::vector<Index>> crossing(static_cast<Index>(rows));
  for (Index e = 0; e + 1 < ring.size(); ++e) {
    const double y0 = std::min(ring[e].y, ring[e + 1].y), y1 = std::max(ring[e].y, ring[e + 1].y);
    for (long row = static_cast<long>(std::floor(y0)); row <= static_cast<long>(std::floor(y1)); ++row) {
      crossing[static_cast<Index>(row - first_row)].push_back(e);
    }
  }
  const auto inside = [&](const Point& p) {
    const long row = static_cast<long>(std::floor(p.y)) - first_row;
    if (row < 0 || row >= rows) return false;
    int turns = 0;
    for (const Index e : crossing[static_cast<Index>(row)]) {
      const Point& a = ring[e];
      const Point& b = ring[e + 1];
      const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
      if (a.y <= p.y && b.y > p.y && side > 0) ++turns;
      if (a.y > p.y && b.y <= p.y && side < 0) --turns;
    }
    return turns != 0;
  };
  // A pixel beside two steps (at a turn) is counted once.
  std::vector<std::pair<double, double>> left, right;
  for (Index k = 0; k + 1 < pixels.size(); ++k) {
    const double dx = pixels[k + 1].x - pixels[k].x, dy = pixels[k + 1].y - pixels[k].y;
    const double mx = pixels[k].x + dx / 2, my = pixels[k].y + dy / 2;
    const double reach = on_curve ? 0.5 - kOnCurve : 0.5;
    if (inside({mx - dy * reach, my + dx * reach})) left.emplace_back(mx - dy / 2, my + dx / 2);
    if (inside({mx + dy * reach, my - dx * reach})) right.emplace_back(mx + dy / 2, my - dx / 2);
  }
  const auto distinct = [](std::vector<std::pair<double, double>>& centres) {
    std::sort(centres.begin(), centres.end());
    return static_cast<std::int64_t>(std::unique(centres.begin(), centres.end()) - centres.begin());
  };
  return {distinct(left), distinct(right)};
}
