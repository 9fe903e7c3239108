#include "centerline/corners.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "centerline/centring.h"

namespace {

// A turn of at least this much (about 35 degrees) within a stretch of
// twice the line's width is a corner candidate. A curve turns only about
// half as much over half the stretch; a corner turns as much.
const double kCornerCosine = std::cos(35.0 * 3.14159265358979323846 / 180.0);
constexpr double kCornerHold = 0.75;
// A turn of more than 100 degrees makes a narrow V.
const double kNarrowTurn = 100.0 * 3.14159265358979323846 / 180.0;

double turn(Vec2 before, Vec2 at, Vec2 after) {
  const Vec2 a = normalized(at - before);
  const Vec2 b = normalized(after - at);
  return std::atan2(std::fabs(cross(a, b)), dot(a, b));
}

// Index of the point `reach` back from (or ahead of) point i along the run,
// or -1 past its ends.
long point_at_distance(const std::vector<double>& s, std::size_t i, double reach, int way) {
  if (way < 0) {
    for (std::size_t j = i; j-- > 0;) {
      if (s[i] - s[j] >= reach) return static_cast<long>(j);
    }
    return -1;
  }
  for (std::size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] - s[i] >= reach) return static_cast<long>(j);
  }
  return -1;
}

// The least-squares line through points [first, last]: a point and a unit
// direction.
bool fit_line(const std::vector<Vec2>& pts, std::size_t first, std::size_t last, Vec2* centre, Vec2* direction) {
  if (last <= first) return false;
  Vec2 mean{};
  for (std::size_t i = first; i <= last; ++i) mean = mean + pts[i];
  mean = mean * (1.0 / static_cast<double>(last - first + 1));
  double xx = 0, xy = 0, yy = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const Vec2 d = pts[i] - mean;
    xx += d.x * d.x;
    xy += d.x * d.y;
    yy += d.y * d.y;
  }
  const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
  Vec2 u{std::cos(angle), std::sin(angle)};
  if (dot(u, pts[last] - pts[first]) < 0) u = u * -1.0;
  *centre = mean;
  *direction = u;
  return true;
}

// How far the points [first, last] stray from their least-squares line at
// most.
double line_deviation(const std::vector<Vec2>& pts, std::size_t first, std::size_t last) {
  Vec2 centre, direction;
  if (!fit_line(pts, first, last, &centre, &direction)) return 0;
  double most = 0;
  for (std::size_t i = first; i <= last; ++i) most = std::max(most, std::fabs(cross(direction, pts[i] - centre)));
  return most;
}

}  // namespace

std::vector<Vec2> sharpen_corners(const InkGrid& grid, const std::vector<Vec2>& run, double width, std::vector<std::size_t>* corners) {
  corners->clear();
  const std::size_t n = run.size();
  if (n < 4) return run;
  std::vector<double> s(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) s[i] = s[i - 1] + distance(run[i], run[i - 1]);
  const double reach = std::max(3.0, 2.0 * width);
  const double near = 0.5 * width + 1.0;
  const double gap = std::max(2.0, 0.5 * width);
  const double max_turn = std::acos(kCornerCosine);

  // Each candidate: the last point before the corner's stretch and the
  // first after it, and how sharply the run turns there.
  struct Candidate {
    std::size_t before, after;
    double turn;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (distance(run[i], run[i + 1]) < gap) continue;
    // A gap where sections across other ink were set aside: the sides are
    // the points right up to it.
    const long back = point_at_distance(s, i, reach, -1);
    const long ahead = point_at_distance(s, i + 1, reach, 1);
    if (back < 0 || ahead < 0) continue;
    const Vec2 u = normalized(run[i] - run[static_cast<std::size_t>(back)]);
    const Vec2 v = normalized(run[static_cast<std::size_t>(ahead)] - run[i + 1]);
    const double t = std::atan2(std::fabs(cross(u, v)), dot(u, v));
    if (t >= max_turn) candidates.push_back({i, i + 1, t});
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const long back = point_at_distance(s, i, reach, -1);
    const long ahead = point_at_distance(s, i, reach, 1);
    if (back < 0 || ahead < 0) continue;
    const double t = turn(run[static_cast<std::size_t>(back)], run[i], run[static_cast<std::size_t>(ahead)]);
    if (t < max_turn) continue;
    const long near_back = point_at_distance(s, i, 0.5 * reach, -1);
    const long near_ahead = point_at_distance(s, i, 0.5 * reach, 1);
    if (turn(run[static_cast<std::size_t>(near_back)], run[i], run[static_cast<std::size_t>(near_ahead)]) <
        kCornerHold * t)
      continue;
    // The stretch around the corner whose points saw both sides.
    std::size_t before = i, after = i;
    while (before > 0 && s[i] - s[before] < near) --before;
    while (after + 1 < n && s[after] - s[i] < near) ++after;
    candidates.push_back({before, after, t});
  }
  // The sharpest candidates first; gaps, found first, win ties; none
  // within a stretch of another.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.turn > b.turn + 1e-9; });
  // The sides a corner's lines are fitted along: longer for a narrow V,
  // whose sides are straighter than its tip is wide.
  const auto sides = [&](const Candidate& c) {
    const double side = c.turn > kNarrowTurn ? std::max(reach, 3 * width + 4) : reach;
    std::size_t b0 = c.before;
    while (b0 > 0 && s[c.before] - s[b0 - 1] <= side) --b0;
    std::size_t a1 = c.after;
    while (a1 + 1 < n && s[a1 + 1] - s[c.after] <= side) ++a1;
    return std::pair{b0, a1};
  };
  // A corner's sides are straight; a curl as tight as the pen is wide turns
  // as fast as a corner, but along its whole length.
  const double straight = 0.25 * width + 0.5;
  const auto straight_sides = [&](const Candidate& c) {
    const auto [b0, a1] = sides(c);
    return line_deviation(run, b0, c.before) <= straight && line_deviation(run, c.after, a1) <= straight;
  };
  std::vector<Candidate> chosen;
  for (const Candidate& c : candidates) {
    if (!straight_sides(c)) continue;
    const bool crowded = std::any_of(chosen.begin(), chosen.end(), [&](const Candidate& o) {
      return s[c.before] < s[o.after] + reach && s[o.before] < s[c.after] + reach;
    });
    if (!crowded) chosen.push_back(c);
  }
  if (chosen.empty()) return run;
  std::sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) { return a.before < b.before; });

  std::vector<Vec2> out;
  std::size_t next = 0;  // first point of `run` not yet copied
  for (const Candidate& c : chosen) {
    if (c.before < next) continue;
    const auto [b0, a1] = sides(c);
    const Vec2 middle = 0.5 * (run[c.before] + run[c.after]);
    Vec2 corner = middle;
    Vec2 p, u, q, v;
    if (fit_line(run, b0, c.before, &p, &u) && fit_line(run, c.after, a1, &q, &v)) {
      const double det = cross(u, v);
      // The corner of a narrow V lies far beyond the stretch: half a width
      // over the sine of half its angle.
      const double half_angle = 0.5 * (3.14159265358979323846 - c.turn);
      const double expected = (0.5 * width + 1) / std::max(std::sin(half_angle), 0.05);
      if (std::fabs(det) > 1e-6) {
        const Vec2 meet = p + u * (cross(q - p, v) / det);
        if (distance(meet, middle) <= 1.5 * expected + distance(run[c.before], run[c.after]) + 3) {
          corner = meet;
          // Sides that meet beyond the ink belong to a rounded turn, not a
          // sharp one: the turn ends at the centre of its cap, as a free
          // end does.
          if (ink_level(grid, meet) < 0.5) {
            const Vec2 toward = normalized(meet - middle);
            const double tip = distance_to_edge(grid, middle, toward, distance(meet, middle) + width);
            corner = middle + toward * std::max(0.0, tip - 0.5 * width);
          }
        }
      }
    }
    for (; next <= c.before; ++next) out.push_back(run[next]);
    corners->push_back(out.size());
    out.push_back(corner);
    next = c.after;
  }
  for (; next < n; ++next) out.push_back(run[next]);
  return out;
}
