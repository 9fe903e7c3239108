#include "writers/stroke_drawing.h"

#include <algorithm>
#include <cmath>

#include "trace/render_settings.h"

int stroke_color(const PathList& list) {
  return render_settings.color_mode != 0 ? list.layer_color : render_settings.foreground_color;
}

double pen_scale(const PlacementTransform& placement) {
  return std::sqrt(std::fabs(placement.x_dir[0] * placement.y_dir[1] - placement.x_dir[1] * placement.y_dir[0]));
}

namespace {

double length(double x, double y) { return std::sqrt(x * x + y * y); }

// Equal parameter steps over a cubic stay within the tolerance when their
// number is at least sqrt(3/4 * M / tolerance), M being the longer of the
// control polygon's two second differences (Wang's bound).
int cubic_steps(const potrace_dpoint_t& p0, const potrace_dpoint_t& p1, const potrace_dpoint_t& p2,
                const potrace_dpoint_t& p3, double tolerance) {
  const double m = std::max(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                            length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  const double steps = std::ceil(std::sqrt(0.75 * m / tolerance));
  // A non-finite bound (a degenerate tolerance or far-off points) is cut to
  // a fixed count instead of looping without end.
  return std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0, 1000.0)) : 1000;
}

}  // namespace

std::vector<potrace_dpoint_t> stroke_polyline(const Stroke& stroke,
                                              const std::function<potrace_dpoint_t(const potrace_dpoint_t&)>& place,
                                              double tolerance) {
  std::vector<potrace_dpoint_t> points = {place(stroke.start)};
  for (const StrokeSegment& segment : stroke.segments) {
    const potrace_dpoint_t end = place(segment.end);
    if (segment.kind == StrokeSegmentKind::kCurve) {
      const potrace_dpoint_t p0 = points.back();
      const potrace_dpoint_t p1 = place(segment.c1);
      const potrace_dpoint_t p2 = place(segment.c2);
      const int steps = cubic_steps(p0, p1, p2, end, tolerance);
      for (int k = 1; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        const double s = 1 - t;
        const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        points.push_back({a * p0.x + b * p1.x + c * p2.x + d * end.x, a * p0.y + b * p1.y + c * p2.y + d * end.y});
      }
    }
    points.push_back(end);
  }
  if (points.size() == 1) points.push_back(points.front());
  return points;
}
