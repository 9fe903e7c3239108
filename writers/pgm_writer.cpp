#include "writers/pgm_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"
#include "writers/stroke_drawing.h"

namespace {

using GammaTable = std::array<unsigned char, 256>;

GammaTable gamma_table(double gamma) {
  GammaTable table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  if (gamma == 1) return table;
  for (int i = 1; i < 256; ++i) {
    const double v = 255 * std::exp(std::log(i / 255.0) / gamma) + 0.5;
    // Only a gamma of 0 or below leaves the range; such a table is clamped
    // rather than converted out of range.
    table[i] = static_cast<unsigned char>(v >= 0 && v < 256 ? static_cast<int>(v) : (v >= 256 ? 255 : 0));
  }
  table[0] = 0;
  return table;
}

// The image's size in whole pixels; false when it is no size an int can hold.
bool image_size(const OutputDimensions& dimensions, int* width, int* height) {
  const PlacementTransform& t = dimensions.placement;
  const double w = std::ceil(t.bb_size[0] + dimensions.margin_left + dimensions.margin_right);
  const double h = std::ceil(t.bb_size[1] + dimensions.margin_top + dimensions.margin_bottom);
  if (!(w >= 0 && w <= INT_MAX && h >= 0 && h <= INT_MAX)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

potrace_dpoint_t place(const potrace_dpoint_t& p, const OutputDimensions& dimensions) {
  const PlacementTransform& t = dimensions.placement;
  return {t.origin[0] + dimensions.margin_left + t.x_dir[0] * p.x + t.y_dir[0] * p.y,
          t.origin[1] + dimensions.margin_bottom + t.x_dir[1] * p.x + t.y_dir[1] * p.y};
}

void render_paths(CoverageRenderer& renderer, const PathList& paths, const OutputDimensions& dimensions) {
  for (const potrace_path_t* path = paths.first; path; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    const potrace_dpoint_t start = place(curve.c[curve.n - 1][2], dimensions);
    render_moveto(renderer, start.x, start.y);
    for (int i = 0; i < curve.n; ++i) {
      if (curve.tag[i] == POTRACE_CURVETO) {
        render_curveto(renderer, place(curve.c[i][0], dimensions), place(curve.c[i][1], dimensions),
                       place(curve.c[i][2], dimensions));
        continue;
      }
      const potrace_dpoint_t vertex = place(curve.c[i][1], dimensions);
      const potrace_dpoint_t end = place(curve.c[i][2], dimensions);
      render_lineto(renderer, vertex.x, vertex.y);
      render_lineto(renderer, end.x, end.y);
    }
  }
  render_close(renderer);
}

// Curves of a stroke become straight pieces within 0.1 cell of them, as the
// outlines' curves do.
constexpr double kStrokeTolerance = 0.1;

void paint_strokes(StrokePainter& painter, const PathList& paths, const OutputDimensions& dimensions, int ink) {
  const double scale = pen_scale(dimensions.placement);
  for (const Stroke& stroke : paths.strokes) {
    const std::vector<potrace_dpoint_t> centre_line = stroke_polyline(
        stroke, [&dimensions](const potrace_dpoint_t& p) { return place(p, dimensions); }, kStrokeTolerance);
    paint_stroke(painter, centre_line, stroke.width * scale, ink);
  }
}

// The grey a colour is painted with: its integer luminance.
int layer_grey(int color) {
  const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
  return (299 * r + 587 * g + 114 * b) / 1000;
}

// The cells a list's outlines can touch: its placed control points lie
// around every curve, and the renderer's row spans stay between them.
struct CellBox {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
};

CellBox cell_box(const PathList& paths, const OutputDimensions& dimensions, const Greymap& greymap) {
  double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
  for (const potrace_path_t* path = paths.first; path; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    for (int i = 0; i < curve.n; ++i) {
      for (int k = curve.tag[i] == POTRACE_CURVETO ? 0 : 1; k < 3; ++k) {
        const potrace_dpoint_t p = place(curve.c[i][k], dimensions);
        min_x = std::fmin(min_x, p.x);
        min_y = std::fmin(min_y, p.y);
        max_x = std::fmax(max_x, p.x);
        max_y = std::fmax(max_y, p.y);
      }
    }
  }
  CellBox box;
  if (!(min_x <= max_x && min_y <= max_y)) return box;
  box.x0 = static_cast<int>(std::clamp(std::floor(min_x) - 1, 0.0, static_cast<double>(greymap.width)));
  box.y0 = static_cast<int>(std::clamp(std::floor(min_y) - 1, 0.0, static_cast<double>(greymap.height)));
  box.x1 = static_cast<int>(std::clamp(std::ceil(max_x) + 1, -1.0, greymap.width - 1.0));
  box.y1 = static_cast<int>(std::clamp(std::ceil(max_y) + 1, -1.0, greymap.height - 1.0));
  return box;
}

// One list of the colour modes, rendered on its own and painted over the
// picture so far with its grey, in proportion to the area it covers in each
// cell. The layer is drawn from cell values of 0 (nothing) to -255 (all
// covered; +255 when mirrored), and its cells are cleared again as they are
// painted.
void paint_layer_outlines(Greymap& picture, Greymap& layer, CoverageRenderer& renderer, const PathList& list,
                          const OutputDimensions& dimensions, PgmMode mode, int grey) {
  const int sign = mode == PgmMode::negative ? 1 : -1;
  std::fill(renderer.row_buffer.begin(), renderer.row_buffer.end(), 0);
  render_paths(renderer, list, dimensions);
  const CellBox box = cell_box(list, dimensions, layer);
  for (int y = box.y0; y <= box.y1; ++y) {
    int16_t* cells = &layer.cells[static_cast<size_t>(y) * layer.stride];
    int16_t* painted = &picture.cells[static_cast<size_t>(y) * picture.stride];
    for (int x = box.x0; x <= box.x1; ++x) {
      if (cells[x] == 0) continue;
      const int covered = std::clamp(sign * cells[x], 0, 255);
      cells[x] = 0;
      painted[x] = static_cast<int16_t>((painted[x] * (255 - covered) + grey * covered + 127) / 255);
    }
  }
}

// The colour modes: the head list and then every layer of the table as the
// table hands it over, each its outlines and then its strokes in its grey.
// The stroke painter, made on the picture, comes with the first list that
// has strokes. False when memory for it is short.
bool paint_color_layers(Greymap& picture, Greymap& layer, CoverageRenderer& renderer, const PathList& head,
                        const OutputDimensions& dimensions, PgmMode mode) {
  std::optional<StrokePainter> painter;
  bool out_of_memory = false;
  const auto paint = [&](const PathList& list) {
    const int grey = layer_grey(list.layer_color);
    if (list.first) paint_layer_outlines(picture, layer, renderer, list, dimensions, mode, grey);
    if (list.strokes.empty() || out_of_memory) return;
    if (!painter) {
      std::optional<StrokePainter> made = create_stroke_painter(picture);
      if (!made) {
        out_of_memory = true;
        return;
      }
      painter.emplace(std::move(*made));
    }
    paint_strokes(*painter, list, dimensions, grey);
  };
  paint(head);
  layer_table.draw_layers(paint);
  return !out_of_memory;
}

}  // namespace

void write_pgm(FILE* out, const Greymap& greymap, const char* comment, PgmMode mode, double gamma) {
  const GammaTable table = gamma_table(gamma);
  std::fputs("P5\n", out);
  std::fprintf(out, "# %s\n", comment);
  std::fprintf(out, "%d %d 255\n", greymap.width, greymap.height);
  std::vector<unsigned char> row(greymap.width);
  for (int y = greymap.height - 1; y >= 0; --y) {
    for (int x = 0; x < greymap.width; ++x) {
      int v = greymap.cell(x, y);
      if (mode == PgmMode::negative) v = 510 - v;
      v = v < 0 ? 0 : (v > 255 ? 255 : v);
      row[x] = table[v];
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
}

int pgm_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  int width = 0, height = 0;
  if (!image_size(dimensions, &width, &height)) {
    last_writer_error = "the PGM image size is out of range";
    return 1;
  }
  std::optional<Greymap> greymap = create_greymap(width, height);
  if (!greymap) {
    last_writer_error =
        "a PGM image of " + std::to_string(width) + " by " + std::to_string(height) + " pixels is too large to render";
    return 1;
  }
  std::optional<CoverageRenderer> renderer = create_renderer(*greymap);
  if (!renderer) {
    last_writer_error = "out of memory for rendering the PGM image";
    return 1;
  }
  // A mirrored drawing runs its outlines the other way round, which leaves
  // its covered cells at 510 instead of 0.
  const PgmMode mode = dimensions.width * dimensions.height < 0 ? PgmMode::negative : PgmMode::positive;
  if (render_settings.color_mode == 0) {
    std::fill(greymap->cells.begin(), greymap->cells.end(), int16_t{255});
    render_paths(*renderer, paths, dimensions);
    if (!paths.strokes.empty()) {
      std::optional<StrokePainter> painter = create_stroke_painter(*greymap);
      if (!painter) {
        last_writer_error = "out of memory for rendering the PGM image";
        return 1;
      }
      // A mirrored drawing's ink is the 510 that its outlines leave.
      paint_strokes(*painter, paths, dimensions, mode == PgmMode::negative ? 510 : 0);
    }
    write_pgm(out, *greymap, "created ", mode, render_settings.pgm_gamma);
    return 0;
  }
  std::optional<Greymap> picture = create_greymap(width, height);
  if (!picture) {
    last_writer_error =
        "a PGM image of " + std::to_string(width) + " by " + std::to_string(height) + " pixels is too large to render";
    return 1;
  }
  std::fill(picture->cells.begin(), picture->cells.end(), int16_t{255});
  if (!paint_color_layers(*picture, *greymap, *renderer, paths, dimensions, mode)) {
    last_writer_error = "out of memory for rendering the PGM image";
    return 1;
  }
  write_pgm(out, *picture, "created ", PgmMode::positive, render_settings.pgm_gamma);
  return 0;
}
