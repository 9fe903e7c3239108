#include "writers/xfig_writer.h"

#include <algorithm>
#include <cmath>

#include "trace/render_settings.h"

namespace {

// FIG units per point: the file counts 1200 units per inch.
constexpr double kUnitsPerPoint = 1200.0 / 72;

// The user colours defined at the top of the file.
constexpr int kForegroundColor = 32;
constexpr int kHoleColor = 33;

struct PaperSize {
  const char* name;
  int width;
  int height;
};

constexpr PaperSize kPaperSizes[] = {
    {"A9", 105, 149},   {"A8", 149, 211},     {"A7", 211, 298},     {"A6", 298, 421},       {"A5", 421, 595},
    {"A4", 595, 842},   {"A3", 842, 1191},    {"A2", 1191, 1685},   {"A1", 1685, 2383},     {"A0", 2383, 3370},
    {"B10", 91, 129},   {"B9", 129, 182},     {"B8", 182, 258},     {"B7", 258, 365},       {"B6", 365, 516},
    {"B5", 516, 730},   {"B4", 730, 1032},    {"B3", 1032, 1460},   {"B2", 1460, 2064},     {"B1", 2064, 2920},
    {"B0", 2920, 4127}, {"Letter", 612, 792}, {"Legal", 612, 1008}, {"Tabloid", 792, 1224}, {"A", 612, 792},
    {"B", 792, 1224},   {"C", 1224, 1584},    {"D", 1584, 2448},    {"E", 2448, 3168},
};

// Pixel coordinates to FIG units: origin at the upper left of the paper,
// y growing downward.
struct FigTransform {
  double ox, oy, xx, xy, yx, yy;
};

FigTransform fig_transform(const OutputDimensions& dimensions) {
  const PlacementTransform& t = dimensions.placement;
  const double k = kUnitsPerPoint;
  return {(dimensions.margin_left + t.origin[0]) * k,
          (render_settings.paper_height - (dimensions.margin_bottom + t.origin[1])) * k,
          t.x_dir[0] * k,
          -t.x_dir[1] * k,
          t.y_dir[0] * k,
          -t.y_dir[1] * k};
}

void write_point(FILE* out, const FigTransform& f, const potrace_dpoint_t& p) {
  const long x = static_cast<long>(std::floor(f.ox + f.xx * p.x + f.yx * p.y + 0.5));
  const long y = static_cast<long>(std::floor(f.oy + f.xy * p.x + f.yy * p.y + 0.5));
  std::fprintf(out, "%ld %ld\n", x, y);
}

int color_of(const potrace_path_t* path) { return path->sign == '+' ? kForegroundColor : kHoleColor; }

// Segment end points are left out: with shape factor 1 the approximated
// spline runs near the Bezier through its two control points, and corners
// are kept as sharp points (factor 0).
void xfig_spline(FILE* out, const FigTransform& f, const potrace_path_t* path, int color, int depth) {
  const potrace_curve_t& curve = path->curve;
  int points = 0;
  for (int i = 0; i < curve.n; ++i) points += curve.tag[i] == POTRACE_CURVETO ? 2 : 1;
  std::fprintf(out, "3 1 0 0 0 %d %d 0 20 0.000 0 0 0 %d\n", color, depth, points);
  for (int i = 0; i < curve.n; ++i) {
    if (curve.tag[i] == POTRACE_CURVETO) write_point(out, f, curve.c[i][0]);
    write_point(out, f, curve.c[i][1]);
  }
  for (int i = 0; i < curve.n; ++i) std::fputs(curve.tag[i] == POTRACE_CURVETO ? "1 1\n" : "0\n", out);
}

// Each level of nesting lies one depth step nearer to the viewer, so holes
// cover their outlines and islands cover their holes; depths stop at 0.
void xfig_tree(FILE* out, const FigTransform& f, const potrace_path_t* first, int depth) {
  for (const potrace_path_t* path = first; path; path = path->sibling) {
    xfig_spline(out, f, path, color_of(path), depth);
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      xfig_spline(out, f, hole, color_of(hole), depth < 1 ? 0 : depth - 1);
    }
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      xfig_tree(out, f, hole->childlist, depth < 2 ? 0 : depth - 2);
    }
  }
}

int nesting_depth(const potrace_path_t* first) {
  int deepest = 0;
  for (const potrace_path_t* path = first; path; path = path->sibling) {
    deepest = std::max(deepest, nesting_depth(path->childlist));
  }
  return 1 + deepest;
}

// Outlines start at depth 50, or deeper when the nesting needs more steps;
// 999 is the deepest depth the format has.
int starting_depth(const potrace_path_t* first) {
  int m = 0;
  for (const potrace_path_t* path = first; path; path = path->sibling) m = std::max(m, nesting_depth(path->childlist));
  const int n = m + 1;
  if (n <= 40) return 50;
  if (n < 990) return n + 10;
  return 999;
}

// The smallest paper of the table that holds the page, with one point of
// tolerance; the first of equal sums wins.
const char* xfig_paper_name(int paper_width, int paper_height) {
  const char* name = "Letter";
  int best_sum = -1;
  for (const PaperSize& paper : kPaperSizes) {
    if (paper.width < paper_width - 1 || paper.height < paper_height - 1) continue;
    const int sum = paper.width + paper.height;
    if (best_sum < 0 || sum < best_sum) {
      best_sum = sum;
      name = paper.name;
    }
  }
  return name;
}

}  // namespace

int xfig_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  const double k = kUnitsPerPoint;
  const PlacementTransform& placement = dimensions.placement;
  const int x0 = static_cast<int>(dimensions.margin_left * k);
  const int y0 = static_cast<int>((render_settings.paper_height - dimensions.margin_bottom) * k);
  const int x1 = static_cast<int>(x0 + placement.bb_size[0] * k);
  const int y1 = static_cast<int>(y0 - placement.bb_size[1] * k);

  std::fputs("#FIG 3.2\n", out);
  std::fputs("#created\n", out);
  std::fputs("Portrait\n", out);
  std::fputs("Center\n", out);
  std::fputs("Inches\n", out);
  std::fprintf(out, "%s\n", xfig_paper_name(render_settings.paper_width, render_settings.paper_height));
  std::fputs("100.0\n", out);
  std::fputs("Single\n", out);
  std::fputs("-2\n", out);
  std::fputs("1200 2\n", out);
  std::fprintf(out, "0 %d #%06x\n", kForegroundColor, render_settings.foreground_color);
  std::fprintf(out, "0 %d #%06x\n", kHoleColor, render_settings.opaque_fill_color);
  // The compound's frame leaves a small margin around the drawing.
  std::fprintf(out, "6 %d %d %d %d\n", x0 - 75, y1 - 35, x1 + 75, y0 + 35);
  xfig_tree(out, fig_transform(dimensions), paths.first, starting_depth(paths.first));
  std::fputs("-6\n", out);
  std::fflush(out);
  return 0;
}
