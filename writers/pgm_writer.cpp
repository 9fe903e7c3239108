#include "writers/pgm_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "trace/render_settings.h"
#include "trace/writer_error.h"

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
  std::fill(greymap->cells.begin(), greymap->cells.end(), int16_t{255});
  render_paths(*renderer, paths, dimensions);
  // A mirrored drawing runs its outlines the other way round, which leaves
  // its covered cells at 510 instead of 0.
  const PgmMode mode = dimensions.width * dimensions.height < 0 ? PgmMode::negative : PgmMode::positive;
  write_pgm(out, *greymap, "created ", mode, render_settings.pgm_gamma);
  return 0;
}
