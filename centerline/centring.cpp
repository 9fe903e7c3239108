#include "centerline/centring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The chain's direction at a cell is taken between cells this far on
// either side: far enough that the staircase of a slanted line averages
// out, near enough to follow a bend.
constexpr std::size_t kDirectionReach = 3;
// Steps along a section: the half level is crossed once between two
// cells' centres, so half a pixel finds every crossing; bisection then
// places it within a hundredth of a pixel.
constexpr double kMarchStep = 0.5;
constexpr int kBisections = 6;

}  // namespace

double ink_level(const InkGrid& grid, Vec2 p) {
  // Beyond the grid's frame of background the level is 0; within it the
  // four cells around the point are read directly.
  const double u = p.x - 0.5;
  const double v = p.y - 0.5;
  if (!(u >= grid.left - 1 && v >= grid.bottom - 1 && u < grid.left + grid.width && v < grid.bottom + grid.height))
    return 0;
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const double ax = u - fu;
  const double ay = v - fv;
  const std::uint8_t* c = &grid.cells[grid.cell(static_cast<int>(fu), static_cast<int>(fv))];
  const std::ptrdiff_t s = grid.stride();
  const double bottom = (1 - ax) * c[0] + ax * c[1];
  const double top = (1 - ax) * c[s] + ax * c[s + 1];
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
    point.offset = 0.5 * std::fabs(left - right);
    point.reliable = true;
  }
  return points;
}
