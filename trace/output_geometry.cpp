/*
 * Works out where a traced raster lands on the output by building a PlacementTransform step by
 * step. It starts from the raster frame, can tighten to the drawing's extent, scales to a
 * requested or derived size and rotates. On a fixed page it then fits the drawing to the paper and
 * places it with the margins. Extents come from projecting outlines and strokes onto each output
 * axis's direction, using cubic extrema so curves that bulge past their end points still count. A
 * georeferenced raster skips all of this and takes its placement from the map frame's affine
 * transform.
 */
#include "trace/output_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "trace/render_settings.h"
#include "trace/writer_entry.h"

namespace {

// kNotGiven is the marker for a setting or margin that was not set.
bool given(double value) { return value != kNotGiven; }

double to_output_units(const DimensionedLength& length, double default_unit) {
  if (!given(length.value)) return kNotGiven;
  // A unit of 0 means the length carries none; for example, 2 with no unit becomes 144 on a writer
  // whose default unit is 72.
  return length.value * (length.unit != 0 ? length.unit : default_unit);
}

struct Interval {
  double lo;
  double hi;

  void extend(double v) {
    if (v < lo) {
      lo = v;
    } else if (v > hi) {
      hi = v;
    }
  }
};

double project(const potrace_dpoint_t& p, const double direction[2]) { return p.x * direction[0] + p.y * direction[1]; }

// Extends by the end value and, when an inner control value lies outside
// the interval, by the cubic's interior extrema.
void extend_by_cubic(Interval& interval, double x0, double x1, double x2, double x3) {
  interval.extend(x3);
  // A cubic stays within the range of its four control values, so while both inner values lie in
  // the interval, only the end values can widen it.
  if (x1 >= interval.lo && x1 <= interval.hi && x2 >= interval.lo && x2 <= interval.hi) return;
  // a, b and c are the coefficients of the derivative a t² + b t + c of the Bernstein cubic in t.
  const double a = -3 * x0 + 9 * x1 - 9 * x2 + 3 * x3;
  const double b = 6 * x0 - 12 * x1 + 6 * x2;
  const double c = 3 * x1 - 3 * x0;
  const auto extend_at = [&](double t) {
    // Only roots strictly inside (0, 1) are interior extrema; the negated test also rejects NaN.
    if (!(t > 0 && t < 1)) return;
    const double s = 1 - t;
    interval.extend(s * s * s * x0 + 3 * s * s * t * x1 + 3 * s * t * t * x2 + t * t * t * x3);
  };
  // Where the derivative is linear (a symmetric bump: x3 - x0 = 3 (x2 - x1)),
  // its one root is the extremum.
  if (a == 0) {
    // Example: control values 0, 1, 1, 0 give a = 0, b = -6 and c = 3, so t = 0.5, where the curve
    // reaches 0.75.
    if (b != 0) extend_at(-c / b);
    return;
  }
  const double d = b * b - 4 * a * c;
  // A negative discriminant has no root, and a double root is not a turning point, so neither can
  // widen the interval.
  if (d <= 0) return;
  extend_at((-b - std::sqrt(d)) / (2 * a));
  extend_at((-b + std::sqrt(d)) / (2 * a));
}

void extend_by_outlines(Interval& interval, const potrace_path_t* paths, const double direction[2]) {
  for (const potrace_path_t* path = paths; path; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    for (int k = 0; k < curve.n; ++k) {
      // Each segment starts where the previous one ends; for k = 0 the closed curve wraps to the
      // last segment's end point.
      const potrace_dpoint_t& start = curve.c[k == 0 ? curve.n - 1 : k - 1][2];
      if (curve.tag[k] == POTRACE_CORNER) {
        // A corner segment is two straight lines through c[k][1] to c[k][2], so those two points
        // bound it.
        interval.extend(project(curve.c[k][1], direction));
        interval.extend(project(curve.c[k][2], direction));
      } else {
        extend_by_cubic(interval, project(start, direction), project(curve.c[k][0], direction),
                        project(curve.c[k][1], direction), project(curve.c[k][2], direction));
      }
    }
  }
}

// A round pen of width w reaches w / 2 times the direction's length beyond
// the centre line along it.
void extend_by_stroke(Interval& interval, const Stroke& stroke, const double direction[2]) {
  const double start = project(stroke.start, direction);
  Interval centre{start, start};
  potrace_dpoint_t previous = stroke.start;
  for (const StrokeSegment& segment : stroke.segments) {
    if (segment.kind == StrokeSegmentKind::kCurve) {
      extend_by_cubic(centre, project(previous, direction), project(segment.c1, direction),
                      project(segment.c2, direction), project(segment.end, direction));
    } else {
      centre.extend(project(segment.end, direction));
    }
    previous = segment.end;
  }
  // Example: width 4 along direction (3, 4), whose length is 5, reaches 10 units beyond the centre
  // line.
  const double reach = stroke.width / 2 * std::hypot(direction[0], direction[1]);
  interval.extend(centre.lo - reach);
  interval.extend(centre.hi + reach);
}

// The drawing's extent along `direction`: its outlines and the strokes with
// their pen. The list must hold an outline or a stroke.
Interval drawing_interval(const PathList& paths, const double direction[2]) {
  // Seeding with a real point of the drawing keeps lo and hi from starting at an arbitrary value
  // such as 0.
  const double first = paths.first ? project(paths.first->curve.c[0][2], direction)
                                   : project(paths.strokes.front().start, direction);
  Interval interval{first, first};
  extend_by_outlines(interval, paths.first, direction);
  for (const Stroke& stroke : paths.strokes) extend_by_stroke(interval, stroke, direction);
  return interval;
}

}  // namespace

void placement_set_raster_frame(PlacementTransform& placement, int pixel_width, int pixel_height) {
  // Resetting the transform drops any earlier scale or rotation, so the box is the raster in
  // pixels with identity axes.
  placement = PlacementTransform{};
  placement.bb_size[0] = pixel_width;
  placement.bb_size[1] = pixel_height;
}

void placement_scale_to_size(PlacementTransform& p, double width, double height) {
  // Row 0 of each vector feeds output x and row 1 output y, so each row takes its own axis's
  // factor.
  const double xs = width / p.bb_size[0];
  const double ys = height / p.bb_size[1];
  p.bb_size[0] = width;
  p.bb_size[1] = height;
  p.origin[0] *= xs;
  p.x_dir[0] *= xs;
  p.y_dir[0] *= xs;
  p.axis_scale_x *= xs;
  p.origin[1] *= ys;
  p.x_dir[1] *= ys;
  p.y_dir[1] *= ys;
  p.axis_scale_y *= ys;
  // A negative size mirrors the axis. Example: bb width 50 and width -100 give x_dir[0] = -2 and
  // origin[0] = 100, so raster x 0 to 50 maps to 100 down to 0.
  if (width < 0) {
    p.origin[0] -= width;
    p.bb_size[0] = -width;
  }
  if (height < 0) {
    p.origin[1] -= height;
    p.bb_size[1] = -height;
  }
}

void placement_rescale(PlacementTransform& p, double factor) {
  for (double* v : {&p.bb_size[0], &p.bb_size[1], &p.origin[0], &p.origin[1], &p.x_dir[0], &p.x_dir[1],
                    &p.y_dir[0], &p.y_dir[1], &p.axis_scale_x, &p.axis_scale_y}) {
    *v *= factor;
  }
}

void placement_rotate(PlacementTransform& p, double degrees) {
  const double s = std::sin(degrees / 180 * std::numbers::pi);
  const double c = std::cos(degrees / 180 * std::numbers::pi);
  // The box edges are rotated as vectors. The new box spans the absolute sums of their parts, and
  // o0 and o1 shift the lowest corner to 0. Example: 90° on a 100 by 50 box gives 50 by 100 with
  // o0 = 50.
  const double x0 = c * p.bb_size[0], x1 = s * p.bb_size[0];
  const double y0 = -s * p.bb_size[1], y1 = c * p.bb_size[1];
  p.bb_size[0] = std::abs(x0) + std::abs(y0);
  p.bb_size[1] = std::abs(x1) + std::abs(y1);
  const double o0 = -std::min(x0, 0.0) - std::min(y0, 0.0);
  const double o1 = -std::min(x1, 0.0) - std::min(y1, 0.0);
  const auto turn = [c, s](double v[2], double offset0, double offset1) {
    const double v0 = v[0], v1 = v[1];
    v[0] = offset0 + c * v0 - s * v1;
    v[1] = offset1 + s * v0 + c * v1;
  };
  turn(p.origin, o0, o1);
  turn(p.x_dir, 0, 0);
  turn(p.y_dir, 0, 0);
}

void placement_tighten(PlacementTransform& p, const PathList& paths) {
  if (!paths.first && paths.strokes.empty()) return;
  for (int j = 0; j < 2; ++j) {
    // Output coordinate j of a raster point is its projection onto (x_dir[j], y_dir[j]) plus
    // origin[j], so setting origin to -lo puts the drawing's low edge at 0.
    const double direction[2] = {p.x_dir[j], p.y_dir[j]};
    Interval interval = drawing_interval(paths, direction);
    // A drawing with no extent along an axis gets one unit, so later divisions by bb_size do not
    // divide by zero.
    if (interval.lo == interval.hi) {
      interval.lo -= 0.5;
      interval.hi += 0.5;
    }
    p.bb_size[j] = interval.hi - interval.lo;
    p.origin[j] = -interval.lo;
  }
}

void place_on_map(OutputDimensions& d, const MapFrame& frame) {
  const std::array<double, 6>& t = frame.transform;
  const double w = d.pixel_width, h = d.pixel_height;
  // Raster y counts up from the bottom row, the map's row down from the
  // top, so raster (x, y) is column x, row h - y.
  const double offset[2] = {t[0] + t[2] * h, t[3] + t[5] * h};
  double lo[2] = {offset[0], offset[1]};
  double hi[2] = {offset[0], offset[1]};
  for (const auto& [x, y] : {std::pair{w, 0.0}, std::pair{0.0, h}, std::pair{w, h}}) {
    const double corner[2] = {offset[0] + t[1] * x - t[2] * y, offset[1] + t[4] * x - t[5] * y};
    for (int j = 0; j < 2; ++j) {
      lo[j] = std::min(lo[j], corner[j]);
      hi[j] = std::max(hi[j], corner[j]);
    }
  }
  PlacementTransform& p = d.placement;
  p.x_dir[0] = t[1];
  p.x_dir[1] = t[4];
  p.y_dir[0] = -t[2];
  p.y_dir[1] = -t[5];
  // The axis scales are the map lengths of one pixel step along a column and along a row.
  p.axis_scale_x = std::hypot(t[1], t[4]);
  p.axis_scale_y = std::hypot(t[2], t[5]);
  for (int j = 0; j < 2; ++j) {
    p.bb_size[j] = hi[j] - lo[j];
    // Setting origin to offset - lo means margin lo plus placement gives back the map point.
    p.origin[j] = offset[j] - lo[j];
  }
  d.width = p.bb_size[0];
  d.height = p.bb_size[1];
  // The margins carry the bounding box to its place on the map.
  d.margin_left = lo[0];
  d.margin_bottom = lo[1];
  d.margin_right = 0;
  d.margin_top = 0;
}

void compute_output_dimensions(OutputDimensions& d, const PathList& paths) {
  const RenderSettings& s = render_settings;
  // A zero pixel size would give a zero box and divide by zero when scaling.
  if (d.pixel_width == 0) d.pixel_width = 1;
  if (d.pixel_height == 0) d.pixel_height = 1;
  if (s.map_frame.georeferenced) {
    place_on_map(d, s.map_frame);
    return;
  }

  const double default_unit = s.writer->pixel_based ? 1.0 : 72.0;
  d.width = to_output_units(s.target_width, default_unit);
  d.height = to_output_units(s.target_height, default_unit);
  d.margin_left = to_output_units(s.margin_left, default_unit);
  d.margin_right = to_output_units(s.margin_right, default_unit);
  d.margin_top = to_output_units(s.margin_top, default_unit);
  d.margin_bottom = to_output_units(s.margin_bottom, default_unit);

  PlacementTransform& p = d.placement;
  placement_set_raster_frame(p, d.pixel_width, d.pixel_height);
  if (s.tight_bbox) placement_tighten(p, paths);

  if (s.writer->pixel_based) {
    // Example for the non-pixel branch: a 300 pixel box at resolution 150 gives width 144.
    if (!given(d.width) && given(s.scale_x)) d.width = p.bb_size[0] * s.scale_x;
    if (!given(d.height) && given(s.scale_y)) d.height = p.bb_size[1] * s.scale_y;
  } else {
    if (!given(d.width) && given(s.resolution_x)) d.width = p.bb_size[0] / s.resolution_x * 72;
    if (!given(d.height) && given(s.resolution_y)) d.height = p.bb_size[1] / s.resolution_y * 72;
  }

  // Example: height 200 with a 100 by 50 box and stretch 1 gives width 200 / 50 × 100 = 400.
  bool default_scaled = false;
  if (given(d.height) && !given(d.width)) {
    d.width = d.height / p.bb_size[1] * p.bb_size[0] / s.stretch;
  } else if (given(d.width) && !given(d.height)) {
    d.height = d.width / p.bb_size[0] * p.bb_size[1] * s.stretch;
  } else if (!given(d.width) && !given(d.height)) {
    d.width = p.bb_size[0];
    d.height = p.bb_size[1] * s.stretch;
    default_scaled = true;
  }

  placement_scale_to_size(p, d.width, d.height);
  if (s.rotation != 0) {
    placement_rotate(p, s.rotation);
    // The rotated raster frame can be wider than the rotated drawing, so the box is tightened
    // again.
    if (s.tight_bbox) placement_tighten(p, paths);
  }

  // A drawing with no size given is fitted to the page. When neither margin pair is complete, the
  // space is the paper less 144 or three quarters of it, whichever is larger; for example, 612
  // gives 468.
  if (default_scaled && s.writer->fixed_page) {
    double available_width = kNotGiven;
    double available_height = kNotGiven;
    if (given(d.margin_left) && given(d.margin_right))
      available_width = s.paper_width - d.margin_left - d.margin_right;
    if (given(d.margin_bottom) && given(d.margin_top))
      available_height = s.paper_height - d.margin_bottom - d.margin_top;
    if (!given(available_width) && !given(available_height)) {
      available_width = std::max(s.paper_width - 144.0, s.paper_width * 0.75);
      available_height = std::max(s.paper_height - 144.0, s.paper_height * 0.75);
    }
    double factor;
    if (!given(available_width)) {
      factor = available_height / p.bb_size[1];
    } else if (!given(available_height)) {
      factor = available_width / p.bb_size[0];
    } else {
      // The smaller factor keeps both axes inside the available space.
      factor = std::min(available_width / p.bb_size[0], available_height / p.bb_size[1]);
    }
    d.width *= factor;
    d.height *= factor;
    placement_rescale(p, factor);
  }

  if (!s.writer->fixed_page) {
    for (double* margin : {&d.margin_left, &d.margin_right, &d.margin_top, &d.margin_bottom}) {
      // Without a fixed page, any margin not given becomes 0.
      if (!given(*margin)) *margin = 0;
    }
    return;
  }
  // On a fixed page only the left and bottom margins position the drawing;
  // the right and top ones keep the not-given marker when they were not set.
  const auto centre = [](double& near, double far, double paper, double size) {
    if (!given(near) && !given(far)) {
      near = (paper - size) / 2;
    } else if (!given(near)) {
      near = paper - size - far;
    } else if (given(far)) {
      near += (paper - size - near - far) / 2;
    }
  };
  centre(d.margin_left, d.margin_right, s.paper_width, p.bb_size[0]);
  centre(d.margin_bottom, d.margin_top, s.paper_height, p.bb_size[1]);
}
