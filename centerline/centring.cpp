#include "centerline/centring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The chain's direction at a cell is taken between cells this far on
// either side: far enough that the staircase of a slanted line averages
// out, near enough to follow a bend.
constexpr std::size_t kDirectionReach = 3;
constexpr double kMarchStep = 0.25;
constexpr int kBisections = 8;

}  // namespace

double ink_level(const InkGrid& grid, Vec2 p) {
  const double u = p.x - 0.5;
  const double v = p.y - 0.5;
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const int x = static_cast<int>(fu);
  const int y = static_cast<int>(fv);
  const double ax = u - fu;
  const double ay = v - fv;
  const double bottom = (1 - ax) * grid.ink(x, y) + ax * grid.ink(x + 1, y);
  const double top = (1 - ax) * grid.ink(x, y + 1) + ax * grid.ink(x + 1, y + 1);
  return (1 - ay) * bottom + ay * top;
}

double distance_to_edge(const InkGrid& grid, Vec2 from, Vec2 direction, double limit) {
  double inside = 0;
  for (double t = kMarchStep; t <= limit; t += kMarchStep) {
    if (ink_level(grid, from + direction * t) >= 0.5) {
      inside = t;
      continue;
    }
    double outside = t;
    for (int k = 0; k < kBisections; ++k) {
      const double mid = 0.5 * (inside + outside);
      if (ink_level(grid, from + direction * mid) >= 0.5) {
        inside = mid;
      } else {
        outside = mid;
      }
    }
    return 0.5 * (inside + outside);
  }
  return limit;
}

std::vector<CentredPoint> centre_chain(const InkGrid& grid, const std::vector<Vec2>& cells, double limit) {
  std::vector<CentredPoint> points(cells.size());
  const std::size_t n = cells.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t before = i - std::min(kDirectionReach, i);
    const std::size_t after = std::min(n - 1, i + kDirectionReach);
    const Vec2 along = normalized(cells[after] - cells[before]);
    CentredPoint& point = points[i];
    point.at = cells[i];
    if (length(along) == 0) continue;
    const Vec2 normal = perpendicular(along);
    const double left = distance_to_edge(grid, cells[i], normal, limit);
    const double right = distance_to_edge(grid, cells[i], normal * -1.0, limit);
    if (left >= limit || right >= limit) continue;
    point.at = cells[i] + normal * (0.5 * (left - right));
    point.width = left + right;
    point.reliable = true;
  }
  return points;
}
