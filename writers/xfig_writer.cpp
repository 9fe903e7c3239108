#include "writers/xfig_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"
#include "writers/stroke_drawing.h"

namespace {

// FIG units per point: the file counts 1200 units per inch.
constexpr double kUnitsPerPoint = 1200.0 / 72;

// The user colours defined at the top of the file in black and white; the
// colour modes number their colours from the first user colour up.
constexpr int kForegroundColor = 32;
constexpr int kHoleColor = 33;
constexpr int kFirstUserColor = 32;
constexpr int kDeepest = 999;
// Strokes lie above every outline, in the order of the file.
constexpr int kStrokeDepth = 0;
// Line thickness counts 1/80 inch; readers draw thickness t as t - 1
// eightieths, and 1 as half an eightieth, the thinnest line.
constexpr double kEightiethsPerPoint = 80.0 / 72;
// Curves of a stroke become straight pieces within one FIG unit of them.
constexpr double kStrokeTolerance = 1.0;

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

potrace_dpoint_t to_fig(const FigTransform& f, const potrace_dpoint_t& p) {
  return {f.ox + f.xx * p.x + f.yx * p.y, f.oy + f.xy * p.x + f.yy * p.y};
}

// The thickness whose drawn width lies nearest to `width_points`.
long fig_thickness(double width_points) {
  const double eightieths = width_points * kEightiethsPerPoint;
  return eightieths < 0.75 ? 1 : 1 + std::lround(eightieths);
}

// A stroke is a polyline with round caps and joins, or a closed polygon when
// it is a loop, its curves cut into straight pieces, as thick as the pen.
void xfig_stroke(FILE* out, const FigTransform& f, double pen_scale_points, const Stroke& stroke, int color) {
  std::vector<potrace_dpoint_t> points =
      stroke_polyline(stroke, [&f](const potrace_dpoint_t& p) { return to_fig(f, p); }, kStrokeTolerance);
  if (stroke.closed && (points.back().x != points.front().x || points.back().y != points.front().y))
    points.push_back(points.front());
  const long thickness = fig_thickness(stroke.width * pen_scale_points);
  std::fprintf(out, "2 %d 0 %ld %d 7 %d -1 -1 0.000 1 1 -1 0 0 %zu\n", stroke.closed ? 3 : 1, thickness, color,
               kStrokeDepth, points.size());
  for (const potrace_dpoint_t& p : points) {
    std::fprintf(out, "%ld %ld\n", static_cast<long>(std::floor(p.x + 0.5)), static_cast<long>(std::floor(p.y + 0.5)));
  }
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

// The colour modes. XFig cannot cut holes out, it paints them over, so layer
// order alone cannot give the picture: a hole of a later layer would cover
// the earlier layer's shape that fills it. The regions of a palettized raster
// nest without crossing, so painting larger regions first is right: the
// outlines of all layers and their holes, sorted by the pixel area the tracer
// counted, a hole before a shape of the same area (the one that fills it
// exactly), each object a depth step nearer the viewer. The file keeps the
// same order, which readers follow among objects of one depth (there are
// only 1000 depths).
//
// The sort needs every layer, while the layers are released as they are
// drawn; each object's point and tag lines are therefore written to a
// temporary file as its layer comes, and copied from there in sorted order.
struct ColorObject {
  int area;
  bool hole;
  int color;   // colour number; a hole's is set once every colour is known
  int points;
  off_t offset;  // of its point and tag lines in the spool
  size_t length;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// An unnamed file in the temporary folder, gone when it is closed.
FilePtr open_spool() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (FILE* spool = fdopen(fd, "w+b")) return FilePtr(spool);
    close(fd);
  }
  return FilePtr(std::tmpfile());
}

void append_point(std::string& text, const FigTransform& f, const potrace_dpoint_t& p) {
  constexpr int kLongDigits = 20;  // and a sign
  char line[2 * (kLongDigits + 2)];
  const long x = static_cast<long>(std::floor(f.ox + f.xx * p.x + f.yx * p.y + 0.5));
  const long y = static_cast<long>(std::floor(f.oy + f.xy * p.x + f.yy * p.y + 0.5));
  char* end = std::to_chars(line, line + kLongDigits + 1, x).ptr;
  *end++ = ' ';
  end = std::to_chars(end, end + kLongDigits + 1, y).ptr;
  *end++ = '\n';
  text.append(line, end);
}

// The lines of a spline after its first: as xfig_spline writes them.
int spline_body(std::string& text, const FigTransform& f, const potrace_path_t* path) {
  const potrace_curve_t& curve = path->curve;
  int points = 0;
  text.clear();
  for (int i = 0; i < curve.n; ++i) {
    if (curve.tag[i] == POTRACE_CURVETO) {
      append_point(text, f, curve.c[i][0]);
      ++points;
    }
    append_point(text, f, curve.c[i][1]);
    ++points;
  }
  for (int i = 0; i < curve.n; ++i) text += curve.tag[i] == POTRACE_CURVETO ? "1 1\n" : "0\n";
  return points;
}

// A stretch of the spool.
struct Spooled {
  off_t offset;
  size_t length;
};

// Copies a stretch of the spool to `out`; false with the writer error set
// when it cannot be read back.
bool copy_spooled(FILE* out, int spool_fd, const Spooled& stretch, std::vector<char>& lines) {
  lines.resize(stretch.length);
  for (size_t done = 0; done < stretch.length;) {
    const ssize_t got =
        pread(spool_fd, lines.data() + done, stretch.length - done, stretch.offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      last_writer_error = std::string("cannot read the XFig objects back from a temporary file: ") +
                          std::strerror(got < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<size_t>(got);
  }
  std::fwrite(lines.data(), 1, stretch.length, out);
  return true;
}

// Writes the colour definitions, the compound line `compound` and the
// objects, the strokes of every list last, in list order; false with the
// writer error set when the spool fails. A list's strokes are spooled in
// its colour as it comes, after its outlines' lines.
bool write_color_layers(FILE* out, const FigTransform& f, const PathList& head, const std::string& compound,
                        double pen_scale_points) {
  FilePtr spool = open_spool();
  if (!spool) {
    last_writer_error = std::string("cannot open a temporary file for the XFig objects: ") + std::strerror(errno);
    return false;
  }
  std::vector<int> colors;
  const auto number_of = [&](int color) {
    auto at = std::find(colors.begin(), colors.end(), color);
    if (at == colors.end()) at = colors.insert(at, color);
    return kFirstUserColor + static_cast<int>(at - colors.begin());
  };
  std::vector<ColorObject> objects;
  std::vector<Spooled> strokes;
  off_t spooled = 0;
  bool spool_failed = false;
  std::string body;
  const auto add_list = [&](const PathList& list) {
    const int outline = number_of(list.layer_color);
    for (const potrace_path_t* path = list.first; path; path = path->next) {
      const int points = spline_body(body, f, path);
      objects.push_back({path->area, path->sign != '+', outline, points, spooled, body.size()});
      spool_failed |= std::fwrite(body.data(), 1, body.size(), spool.get()) != body.size();
      spooled += static_cast<off_t>(body.size());
    }
    if (list.strokes.empty()) return;
    for (const Stroke& stroke : list.strokes) xfig_stroke(spool.get(), f, pen_scale_points, stroke, outline);
    const off_t end = ftello(spool.get());
    if (end < spooled) {
      spool_failed = true;
      return;
    }
    strokes.push_back({spooled, static_cast<size_t>(end - spooled)});
    spooled = end;
  };
  // An empty head list brings no colour unless it has strokes; an empty
  // layer of the table does.
  if (head.first || !head.strokes.empty()) add_list(head);
  layer_table.draw_layers(add_list);
  if (spool_failed || std::ferror(spool.get()) || std::fflush(spool.get()) != 0) {
    last_writer_error = std::string("cannot write the XFig objects to a temporary file: ") + std::strerror(errno);
    return false;
  }
  const int hole = number_of(render_settings.opaque_fill_color);
  for (ColorObject& object : objects) {
    if (object.hole) object.color = hole;
  }
  std::stable_sort(objects.begin(), objects.end(), [](const ColorObject& a, const ColorObject& b) {
    if (a.area != b.area) return a.area > b.area;
    return a.hole && !b.hole;
  });

  for (size_t i = 0; i < colors.size(); ++i) {
    std::fprintf(out, "0 %d #%06x\n", kFirstUserColor + static_cast<int>(i), colors[i]);
  }
  std::fputs(compound.c_str(), out);
  const size_t count = objects.size();
  const int spool_fd = fileno(spool.get());
  std::vector<char> lines;
  for (size_t rank = 0; rank < count; ++rank) {
    const ColorObject& object = objects[rank];
    const int depth = kDeepest - static_cast<int>(rank * (kDeepest + 1) / count);
    std::fprintf(out, "3 1 0 0 0 %d %d 0 20 0.000 0 0 0 %d\n", object.color, depth, object.points);
    if (!copy_spooled(out, spool_fd, {object.offset, object.length}, lines)) return false;
  }
  for (const Spooled& stretch : strokes) {
    if (!copy_spooled(out, spool_fd, stretch, lines)) return false;
  }
  return true;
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
  // The compound's frame leaves a small margin around the drawing.
  char compound[96];
  std::snprintf(compound, sizeof compound, "6 %d %d %d %d\n", x0 - 75, y1 - 35, x1 + 75, y0 + 35);
  const FigTransform f = fig_transform(dimensions);
  const double pen_scale_points = pen_scale(placement);
  if (render_settings.color_mode != 0) {
    if (!write_color_layers(out, f, paths, compound, pen_scale_points)) return 1;
  } else {
    std::fprintf(out, "0 %d #%06x\n", kForegroundColor, render_settings.foreground_color);
    std::fprintf(out, "0 %d #%06x\n", kHoleColor, render_settings.opaque_fill_color);
    std::fputs(compound, out);
    xfig_tree(out, f, paths.first, starting_depth(paths.first));
    for (const Stroke& stroke : paths.strokes) xfig_stroke(out, f, pen_scale_points, stroke, kForegroundColor);
  }
  std::fputs("-6\n", out);
  std::fflush(out);
  return 0;
}
