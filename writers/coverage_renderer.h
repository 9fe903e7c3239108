// An exact area-coverage scan converter: closed outlines of straight and
// cubic Bezier segments are rendered into a greymap by summing, for every
// cell, the signed area that the outlines cover, so that edges get
// intermediate levels. Open strokes are painted over the result with a round
// pen, from each cell's distance to their centre line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <potracelib.h>

struct Greymap {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<int16_t> cells;  // cell (x, y) at x + y * stride, row 0 at the bottom

  int16_t cell(int x, int y) const { return cells[static_cast<size_t>(x) + static_cast<size_t>(y) * stride]; }
};

// A greymap of zero cells, or nothing when width or height is negative,
// when its cells take more bytes than an int counts, or when memory is short.
std::optional<Greymap> create_greymap(int width, int height);

// Adds v, truncated toward zero, to a cell; cells outside the greymap are
// left alone.
void greymap_add(Greymap& greymap, int x, int y, double v);

// A counter-clockwise outline (y upward) subtracts 255 from every cell it
// covers in full, a clockwise one adds 255.
struct CoverageRenderer {
  Greymap& greymap;
  potrace_dpoint_t start_point = {0, 0};
  potrace_dpoint_t current_point = {0, 0};
  int start_cell[2] = {0, 0};
  int current_cell[2] = {0, 0};
  double pending_area = 0;      // coverage collected for the current cell
  std::vector<int> row_buffer;  // per row 0, or a column + 1 waiting for its partner
};

// Nothing when memory for the row buffer is short.
std::optional<CoverageRenderer> create_renderer(Greymap& greymap);

// Closes the current outline and starts a new one at (x, y).
void render_moveto(CoverageRenderer& renderer, double x, double y);
void render_lineto(CoverageRenderer& renderer, double x, double y);
// A cubic from the current point through the two control points to `end`,
// flattened into straight pieces within 0.1 cell of the curve.
void render_curveto(CoverageRenderer& renderer, potrace_dpoint_t control1, potrace_dpoint_t control2,
                    potrace_dpoint_t end);
// Returns to the start point and books the area collected for its cell.
void render_close(CoverageRenderer& renderer);
// Adds `value` to the cells of row y from column x to the right edge, in
// pairs of calls: the second call of a row settles the span between the two.
void row_increment(CoverageRenderer& renderer, int x, int y, int value);

// Paints round-pen strokes over a greymap. A cell whose centre lies at
// distance d from a stroke's centre line counts as covered by the part of
// [d - 1/2, d + 1/2] inside [-w/2, w/2]: exact where the stroke's edge runs
// along the cell's side, and a fair estimate elsewhere. Each cell takes the
// largest coverage of any piece of the stroke, so the pieces that meet at a
// joint cover it once, and moves that far toward the ink. `coverage` holds
// one byte per cell, zero between strokes; `touched` the cells the stroke
// being painted has reached.
struct StrokePainter {
  Greymap& greymap;
  std::vector<uint8_t> coverage;
  std::vector<size_t> touched;
};

// Nothing when memory for the coverage bytes is short.
std::optional<StrokePainter> create_stroke_painter(Greymap& greymap);

// One stroke: the polyline of its centre line in cell units (y upward, as
// the greymap's rows), a pen `width` cells wide, painted toward the cell
// value `ink` as (v * (255 - c) + ink * c + 127) / 255 for a coverage c of
// 0 to 255.
void paint_stroke(StrokePainter& painter, std::span<const potrace_dpoint_t> centre_line, double width, int ink);
