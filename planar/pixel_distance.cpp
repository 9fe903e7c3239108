#include "planar/pixel_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "trace/curve_chords.h"

namespace {

using Index = std::size_t;

constexpr double kLeastStep = 0.05;
constexpr double kBucketStep = 0.5;  // samples per pixel that file a line piece into its cells

struct Point {
  double x = 0;
  double y = 0;
};

// The drawn line of a fitted chain, flattened, from its start to its end.
std::vector<Point> drawn_line(std::span<const GridPoint> pixels, bool closed, const FittedChain& fitted) {
  std::vector<Point> line;
  const auto add_grid = [&](const GridPoint& p) {
    line.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  };
  if (!closed) add_grid(pixels.front());
  line.push_back({fitted.head.x, fitted.head.y});
  for (const FittedSegment& segment : fitted.segments) {
    if (segment.tag == POTRACE_CORNER) {
      line.push_back({segment.c[1].x, segment.c[1].y});
    } else {
      const potrace_dpoint_t start = {line.back().x, line.back().y};
      for (int k = 1; k < kChordsPerCurve; ++k) {
        const potrace_dpoint_t p =
            chord_point(start, segment.c[0], segment.c[1], segment.c[2], static_cast<double>(k) / kChordsPerCurve);
        line.push_back({p.x, p.y});
      }
    }
    line.push_back({segment.c[2].x, segment.c[2].y});
  }
  if (!closed) add_grid(pixels.back());
  return line;
}

// The square of the distance: the nearest of many pieces is found without
// a square root for each.
double squared_distance_to_piece(const Point& p, const Point& a, const Point& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  const double t = length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

// A line's pieces filed by the unit cells their samples fall in, so that
// the pieces near a point are found by the cells around it.
class PieceCells {
 public:
  PieceCells(const std::vector<Point>& line, double limit) : line_(line) {
    reach_ = static_cast<long>(std::ceil(limit + kBucketStep / 2));
    for (Index i = 0; i + 1 < line.size(); ++i) {
      const Point& a = line[i];
      const Point& b = line[i + 1];
      const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / kBucketStep)));
      for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        filed_.push_back({cell(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)), i});
      }
    }
    std::sort(filed_.begin(), filed_.end());
    filed_.erase(std::unique(filed_.begin(), filed_.end()), filed_.end());
  }

  // The distance from `p` to the line, or more than `limit` when it is
  // further.
  double distance(const Point& p) const {
    double nearest = std::numeric_limits<double>::infinity();
    const long cx = static_cast<long>(std::floor(p.x)), cy = static_cast<long>(std::floor(p.y));
    for (long y = cy - reach_; y <= cy + reach_; ++y) {
      const std::int64_t first = key(cx - reach_, y), last = key(cx + reach_, y);
      for (auto at = std::lower_bound(filed_.begin(), filed_.end(), Filed{first, 0});
           at != filed_.end() && at->cell <= last; ++at) {
        nearest = std::min(nearest, squared_distance_to_piece(p, line_[at->piece], line_[at->piece + 1]));
      }
    }
    return std::sqrt(nearest);
  }

 private:
  struct Filed {
    std::int64_t cell = 0;
    Index piece = 0;
    auto operator<=>(const Filed&) const = default;
  };
  static std::int64_t key(long x, long y) { return (static_cast<std::int64_t>(y) << 32) + x; }
  static std::int64_t cell(double x, double y) {
    return key(static_cast<long>(std::floor(x)), static_cast<long>(std::floor(y)));
  }

  const std::vector<Point>& line_;
  std::vector<Filed> filed_;
  long reach_ = 1;
};

// Whether every point of `line` lies within `limit` of `other`: a point
// with margin m below the limit vouches for every point within m of it.
bool within(const std::vector<Point>& line, const PieceCells& other, double limit) {
  for (Index i = 0; i + 1 < line.size(); ++i) {
    const Point& a = line[i];
    const Point& b = line[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    for (double s = 0;;) {
      const double t = length > 0 ? std::min(s, length) / length : 0.0;
      const double margin = limit - other.distance({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
      if (margin < kLeastStep) return false;
      if (s >= length) break;
      s += margin;
    }
  }
  return true;
}

}  // namespace

bool keeps_near_pixels(std::span<const GridPoint> pixels, bool closed, const FittedChain& fitted, double limit) {
  const std::vector<Point> line = drawn_line(pixels, closed, fitted);
  std::vector<Point> edges;
  edges.reserve(pixels.size());
  for (const GridPoint& p : pixels) edges.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  return within(line, PieceCells(edges, limit), limit) && within(edges, PieceCells(line, limit), limit);
}
