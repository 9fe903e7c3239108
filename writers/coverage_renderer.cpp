#include "writers/coverage_renderer.h"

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
