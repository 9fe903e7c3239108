#include "writers/coverage_renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

int floor_to_int(double v) { return static_cast<int>(std::floor(v)); }

}  // namespace

std::optional<Greymap> create_greymap(int width, int height) {
  if (width < 0 || height < 0) return std::nullopt;
  const long long bytes = static_cast<long long>(height) * width * static_cast<long long>(sizeof(int16_t));
  if (bytes > INT_MAX) return std::nullopt;
  try {
    Greymap greymap;
    greymap.width = width;
    greymap.height = height;
    greymap.stride = width;
    greymap.cells.assign(static_cast<size_t>(width) * height, 0);
    return greymap;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void greymap_add(Greymap& greymap, int x, int y, double v) {
  if (x < 0 || x >= greymap.width || y < 0 || y >= greymap.height) return;
  int16_t& cell = greymap.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * greymap.stride];
  cell = static_cast<int16_t>(cell + static_cast<int>(v));
}

std::optional<CoverageRenderer> create_renderer(Greymap& greymap) {
  try {
    return CoverageRenderer{greymap, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0, std::vector<int>(greymap.height, 0)};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void render_moveto(CoverageRenderer& r, double x, double y) {
  render_close(r);
  r.start_point = r.current_point = {x, y};
  r.start_cell[0] = r.current_cell[0] = floor_to_int(x);
  r.start_cell[1] = r.current_cell[1] = floor_to_int(y);
  r.pending_area = 0;
}

void render_close(CoverageRenderer& r) {
  if (r.current_point.x != r.start_point.x || r.current_point.y != r.start_point.y) {
    render_lineto(r, r.start_point.x, r.start_point.y);
  }
  greymap_add(r.greymap, r.start_cell[0], r.start_cell[1], r.pending_area * 255);
  // Booked once: closing again, or moving on, must not add it a second time.
  r.pending_area = 0;
}

// Walks the cells the line passes through in the order of its parameter and
// books, as it leaves each cell, the signed area between the line and the
// cell's right edge; every partial area is truncated on its own. Crossing a
// horizontal cell boundary starts or ends the span of whole cells of that
// row to the right of the line.
void render_lineto(CoverageRenderer& r, double x2, double y2) {
  const double x1 = r.current_point.x;
  const double y1 = r.current_point.y;
  const int x1i = r.current_cell[0];
  const int y1i = r.current_cell[1];
  const int x2i = floor_to_int(x2);
  const int y2i = floor_to_int(y2);
  const int sn = std::abs(x2i - x1i);
  const int tn = std::abs(y2i - y1i);

  double s0 = 2, ss = 2, t0 = 2, ts = 2;
  if (sn != 0) {
    s0 = ((x2 > x1 ? x1i + 1 : x1i) - x1) / (x2 - x1);
    ss = std::fabs(1 / (x2 - x1));
  }
  if (tn != 0) {
    t0 = ((y2 > y1 ? y1i + 1 : y1i) - y1) / (y2 - y1);
    ts = std::fabs(1 / (y2 - y1));
  }

  double r0 = 0;
  int i = 0, j = 0;
  int cx = x1i, cy = y1i;
  while (i < sn || j < tn) {
    double r1;
    bool vertical;
    // A tie (a line through a cell corner) counts as a horizontal crossing.
    if (j >= tn || (i < sn && s0 + i * ss < t0 + j * ts)) {
      r1 = s0 + i * ss;
      ++i;
      vertical = true;
    } else {
      r1 = t0 + j * ts;
      ++j;
      vertical = false;
    }
    r.pending_area += (r1 - r0) * (y2 - y1) * (cx + 1 - ((r0 + r1) / 2 * (x2 - x1) + x1));
    if (vertical && x2 > x1) {
      greymap_add(r.greymap, cx, cy, r.pending_area * 255);
      r.pending_area = 0;
      ++cx;
      r.pending_area += y1 + r1 * (y2 - y1) - cy;
    } else if (!vertical && y2 > y1) {
      greymap_add(r.greymap, cx, cy, r.pending_area * 255);
      r.pending_area = 0;
      row_increment(r, cx + 1, cy, 255);
      ++cy;
    } else if (vertical) {
      r.pending_area -= y1 + r1 * (y2 - y1) - cy;
      greymap_add(r.greymap, cx, cy, r.pending_area * 255);
      r.pending_area = 0;
      --cx;
    } else {
      greymap_add(r.greymap, cx, cy, r.pending_area * 255);
      r.pending_area = 0;
      --cy;
      row_increment(r, cx + 1, cy, -255);
    }
    r0 = r1;
  }
  const double r1 = 1;
  r.pending_area += (r1 - r0) * (y2 - y1) * (cx + 1 - ((r0 + r1) / 2 * (x2 - x1) + x1));
  r.current_point = {x2, y2};
  r.current_cell[0] = x2i;
  r.current_cell[1] = y2i;
}

void row_increment(CoverageRenderer& r, int x, int y, int value) {
  Greymap& g = r.greymap;
  if (y < 0 || y >= g.height) return;
  x = x < 0 ? 0 : (x > g.width ? g.width : x);
  int& waiting = r.row_buffer[y];
  if (waiting == 0) {
    waiting = x + 1;
    return;
  }
  const int x0 = waiting - 1;
  waiting = 0;
  int16_t* row = g.cells.data() + static_cast<size_t>(y) * g.stride;
  if (x0 < x) {
    for (int k = x0; k < x; ++k) row[k] = static_cast<int16_t>(row[k] - value);
  } else {
    for (int k = x; k < x0; ++k) row[k] = static_cast<int16_t>(row[k] + value);
  }
}

void render_curveto(CoverageRenderer& r, potrace_dpoint_t control1, potrace_dpoint_t control2, potrace_dpoint_t end) {
  const potrace_dpoint_t p1 = r.current_point;
  const double x1 = p1.x, y1 = p1.y, x2 = control1.x, y2 = control1.y;
  const double x3 = control2.x, y3 = control2.y, x4 = end.x, y4 = end.y;
  const double dd0 = (x1 - 2 * x2 + x3) * (x1 - 2 * x2 + x3) + (y1 - 2 * y2 + y3) * (y1 - 2 * y2 + y3);
  const double dd1 = (x2 - 2 * x3 + x4) * (x2 - 2 * x3 + x4) + (y2 - 2 * y3 + y4) * (y2 - 2 * y3 + y4);
  const double dd = 6 * std::sqrt(std::fmax(dd0, dd1));
  // The step keeps the straight pieces within 0.1 cell of the curve.
  const double e2 = dd >= 0.8 ? 0.8 / dd : 1;
  const double epsilon = std::sqrt(e2);
  for (int k = 1; k * epsilon < 1; ++k) {
    const double t = k * epsilon;
    const double s = 1 - t;
    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    render_lineto(r, a * x1 + b * x2 + c * x3 + d * x4, a * y1 + b * y2 + c * y3 + d * y4);
  }
  render_lineto(r, x4, y4);
}

std::optional<StrokePainter> create_stroke_painter(Greymap& greymap) {
  try {
    return StrokePainter{greymap, std::vector<uint8_t>(greymap.cells.size(), 0), {}};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

double distance_to_segment(double x, double y, const potrace_dpoint_t& a, const potrace_dpoint_t& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double squared_length = dx * dx + dy * dy;
  double t = squared_length > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / squared_length : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// Books the pen's coverage of the cells around one straight piece, which is
// short enough that the box around it holds few cells the pen misses.
void cover_piece(StrokePainter& painter, const potrace_dpoint_t& a, const potrace_dpoint_t& b, double radius) {
  const Greymap& g = painter.greymap;
  const double reach = radius + 1;
  const double left = std::max(std::floor(std::min(a.x, b.x) - reach), 0.0);
  const double right = std::min(std::ceil(std::max(a.x, b.x) + reach), g.width - 1.0);
  const double bottom = std::max(std::floor(std::min(a.y, b.y) - reach), 0.0);
  const double top = std::min(std::ceil(std::max(a.y, b.y) + reach), g.height - 1.0);
  if (!(left <= right && bottom <= top)) return;
  for (int y = static_cast<int>(bottom); y <= static_cast<int>(top); ++y) {
    for (int x = static_cast<int>(left); x <= static_cast<int>(right); ++x) {
      const double d = distance_to_segment(x + 0.5, y + 0.5, a, b);
      const double covered = std::min(d + 0.5, radius) - std::max(d - 0.5, -radius);
      if (!(covered > 0)) continue;
      const auto level = static_cast<uint8_t>(std::lround(std::min(covered, 1.0) * 255));
      const size_t at = static_cast<size_t>(x) + static_cast<size_t>(y) * g.stride;
      if (level <= painter.coverage[at]) continue;
      if (painter.coverage[at] == 0) painter.touched.push_back(at);
      painter.coverage[at] = level;
    }
  }
}

}  // namespace

void paint_stroke(StrokePainter& painter, std::span<const potrace_dpoint_t> centre_line, double width, int ink) {
  const double radius = width / 2;
  // Pieces about as long as the pen is wide keep each box small.
  const double piece_length = std::max(2 * radius + 2, 4.0);
  for (size_t i = 1; i < centre_line.size(); ++i) {
    const potrace_dpoint_t a = centre_line[i - 1], b = centre_line[i];
    const double pieces = std::ceil(std::hypot(b.x - a.x, b.y - a.y) / piece_length);
    // A piece far outside the greymap has no cells; a non-finite length
    // leaves nothing to paint.
    if (!std::isfinite(pieces)) continue;
    const int count = static_cast<int>(std::clamp(pieces, 1.0, 1e6));
    for (int k = 0; k < count; ++k) {
      const double t0 = static_cast<double>(k) / count, t1 = static_cast<double>(k + 1) / count;
      cover_piece(painter, {a.x + t0 * (b.x - a.x), a.y + t0 * (b.y - a.y)},
                  {a.x + t1 * (b.x - a.x), a.y + t1 * (b.y - a.y)}, radius);
    }
  }
  Greymap& g = painter.greymap;
  for (const size_t at : painter.touched) {
    const int c = painter.coverage[at];
    g.cells[at] = static_cast<int16_t>((g.cells[at] * (255 - c) + ink * c + 127) / 255);
    painter.coverage[at] = 0;
  }
  painter.touched.clear();
}
