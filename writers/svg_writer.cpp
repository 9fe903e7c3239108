#include "writers/svg_writer.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <cstdarg>
#include <cstring>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/stroke_drawing.h"

namespace {

constexpr int kMaxLineLength = 75;
constexpr size_t kFormatBufferSize = 4096;

// Where the path data being written stands. Lines are wrapped at 75
// columns; relative coordinates are taken between rounded grid points so
// that rounding errors do not add up along a path.
struct PathDataWriter {
  FILE* out = nullptr;
  int column = 0;
  int line_start = 0;
  char last_op = 0;
  long current_point[2] = {0, 0};
  // Lines along an axis as "h" and "v", with the one coordinate that moves.
  bool axis_lines = false;
};

PathDataWriter path_data;

// Formats into the fixed buffer (text beyond 4095 characters is cut) and
// returns the length of the formatted text.
__attribute__((format(printf, 2, 0))) size_t format_text(char (&buffer)[kFormatBufferSize], const char* format,
                                                         va_list args) {
  if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
  return std::strlen(buffer);
}

// Writes formatted text and returns the number of characters written.
__attribute__((format(printf, 2, 3))) int write_text(FILE* out, const char* format, ...) {
  char buffer[kFormatBufferSize];
  va_list args;
  va_start(args, format);
  const size_t length = format_text(buffer, format, args);
  va_end(args);
  std::fwrite(buffer, 1, length, out);
  return static_cast<int>(length);
}

// Path data is most of a drawing's text and only this thread writes the
// stream, so the tokens go out without taking the stream's lock each time.
void write_token(const char* token, int length) {
  // In compact path data a sign or a command letter ends the number before
  // it; a line still breaks there when it is full.
  const bool needs_blank =
      !render_settings.compact_svg || (token[0] != '-' && !(token[0] >= 'a' && token[0] <= 'z') &&
                                       !(token[0] >= 'A' && token[0] <= 'Z'));
  if (!path_data.line_start) {
    const int blank = needs_blank ? 1 : 0;
    if (path_data.column + length + blank > kMaxLineLength) {
      putc_unlocked('\n', path_data.out);
      path_data.column = 0;
      path_data.line_start = 1;
    } else if (needs_blank) {
      putc_unlocked(' ', path_data.out);
      path_data.column += 1;
    }
  }
  fwrite_unlocked(token, 1, static_cast<size_t>(length), path_data.out);
  path_data.column += length;
  path_data.line_start = 0;
}

// Writes the numbers blank-separated, each a token of its own so that a line
// can break between any two of them; the command letter, when there is
// one, sticks to the first number. The same text as "c%ld %ld ..." split at
// its blanks, without formatting it first.
void write_tokens(char letter, std::initializer_list<long> numbers) {
  char token[32];
  bool first = true;
  for (const long number : numbers) {
    char* start = token;
    if (first && letter) *start++ = letter;
    first = false;
    char* end = std::to_chars(start, token + sizeof token, number).ptr;
    write_token(token, static_cast<int>(end - token));
  }
}

// Starts the data of a path element after its opening tag of `tag_length`
// characters; the first token follows the tag without a break.
void start_path_data(int tag_length) {
  path_data.column = tag_length;
  path_data.line_start = 1;
  path_data.last_op = 0;
}

// Half-pixel grids for the drawings that ask for them.
constexpr double kHalfPixelGridUnit = 2.0;

double grid_unit() { return render_settings.half_pixel_svg ? kHalfPixelGridUnit : render_settings.grid_unit; }

long grid_coordinate(double v) { return static_cast<long>(std::floor(v * grid_unit() + 0.5)); }

struct GridPoint {
  long x;
  long y;
};

GridPoint to_grid(const potrace_dpoint_t& p) { return {grid_coordinate(p.x), grid_coordinate(p.y)}; }

void set_current_point(const GridPoint& p, char op) {
  path_data.current_point[0] = p.x;
  path_data.current_point[1] = p.y;
  path_data.last_op = op;
}

void svg_moveto(const potrace_dpoint_t& point) {
  const GridPoint p = to_grid(point);
  write_tokens('M', {p.x, p.y});
  set_current_point(p, 'M');
}

void svg_rmoveto(const potrace_dpoint_t& point) {
  const GridPoint p = to_grid(point);
  write_tokens('m', {p.x - path_data.current_point[0], p.y - path_data.current_point[1]});
  set_current_point(p, 'm');
}

void svg_lineto(const potrace_dpoint_t& point) {
  const GridPoint p = to_grid(point);
  if (path_data.axis_lines && p.y == path_data.current_point[1]) {
    write_tokens(path_data.last_op == 'h' ? 0 : 'h', {p.x - path_data.current_point[0]});
    set_current_point(p, 'h');
    return;
  }
  if (path_data.axis_lines && p.x == path_data.current_point[0]) {
    write_tokens(path_data.last_op == 'v' ? 0 : 'v', {p.y - path_data.current_point[1]});
    set_current_point(p, 'v');
    return;
  }
  write_tokens(path_data.last_op == 'l' ? 0 : 'l', {p.x - path_data.current_point[0], p.y - path_data.current_point[1]});
  set_current_point(p, 'l');
}

void svg_curveto(const potrace_dpoint_t& control1, const potrace_dpoint_t& control2, const potrace_dpoint_t& end) {
  const GridPoint p1 = to_grid(control1);
  const GridPoint p2 = to_grid(control2);
  const GridPoint p3 = to_grid(end);
  const long x0 = path_data.current_point[0];
  const long y0 = path_data.current_point[1];
  write_tokens(path_data.last_op == 'c' ? 0 : 'c', {p1.x - x0, p1.y - y0, p2.x - x0, p2.y - y0, p3.x - x0, p3.y - y0});
  set_current_point(p3, 'c');
}

void svg_path(const potrace_path_t* path, bool absolute) {
  const potrace_curve_t& curve = path->curve;
  const int n = curve.n;
  if (n == 0) return;
  if (absolute) {
    svg_moveto(curve.c[n - 1][2]);
  } else {
    svg_rmoveto(curve.c[n - 1][2]);
  }
  for (int i = 0; i < n; ++i) {
    if (curve.tag[i] == POTRACE_CURVETO) {
      svg_curveto(curve.c[i][0], curve.c[i][1], curve.c[i][2]);
    } else {
      svg_lineto(curve.c[i][1]);
      svg_lineto(curve.c[i][2]);
    }
  }
  // "z" sticks to the last number: it never starts a line of its own.
  path_data.line_start = 1;
  write_token("z", 1);
}

// Opens a filled path element and returns its length; compact drawings
// leave the stroke to the enclosing group.
int write_fill_path_tag(FILE* out, int color) {
  if (render_settings.compact_svg) return write_text(out, "<path fill=\"#%06x\" d=\"", color);
  return write_text(out, "<path fill=\"#%06x\" stroke=\"none\" d=\"", color);
}

// Holes are cut out of their shape: an outline and its holes form one
// element, and the shapes inside the holes follow as elements of their own.
void write_tree_transparent(FILE* out, const potrace_path_t* first, int color) {
  const int grouping = render_settings.grouping_mode;
  for (const potrace_path_t* path = first; path; path = path->sibling) {
    if (grouping == 2) write_text(out, "<g>\n");
    if (grouping != 0) start_path_data(write_fill_path_tag(out, color));
    svg_path(path, true);
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) svg_path(hole, false);
    if (grouping != 0) write_text(out, "\"/>\n");
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      write_tree_transparent(out, hole->childlist, color);
    }
    if (grouping == 2) write_text(out, "</g>\n");
  }
}

// Holes are painted over their shape in the opaque fill colour.
void write_tree_opaque(FILE* out, const potrace_path_t* first) {
  const int grouping = render_settings.grouping_mode;
  for (const potrace_path_t* path = first; path; path = path->sibling) {
    if (grouping == 2) {
      write_text(out, "<g>\n");
      write_text(out, "<g>\n");
    }
    start_path_data(write_fill_path_tag(out, render_settings.foreground_color));
    svg_path(path, true);
    write_text(out, "\"/>\n");
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      start_path_data(write_fill_path_tag(out, render_settings.opaque_fill_color));
      svg_path(hole, true);
      write_text(out, "\"/>\n");
    }
    if (grouping == 2) write_text(out, "</g>\n");
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      write_tree_opaque(out, hole->childlist);
    }
    if (grouping == 2) write_text(out, "</g>\n");
  }
}

void write_transparent_list(FILE* out, const PathList& paths) {
  const bool flat = render_settings.grouping_mode == 0;
  if (flat) start_path_data(write_text(out, "<path d=\""));
  // A planar map's boundaries run along the pixel grid wherever they keep
  // to the pixel edges: "h" and "v" say such a line with one number.
  path_data.axis_lines = paths.shared_boundaries && render_settings.compact_svg;
  write_tree_transparent(out, paths.first, paths.layer_color);
  path_data.axis_lines = false;
  if (flat) write_text(out, "\"/>\n");
}

// A stroke's path is left open unless the stroke is a loop. A stroke without
// segments becomes a line to its own start, which the round cap draws as a
// dot.
void svg_stroke(const Stroke& stroke) {
  svg_moveto(stroke.start);
  if (stroke.segments.empty()) svg_lineto(stroke.start);
  for (const StrokeSegment& segment : stroke.segments) {
    if (segment.kind == StrokeSegmentKind::kCurve) {
      svg_curveto(segment.c1, segment.c2, segment.end);
    } else {
      svg_lineto(segment.end);
    }
  }
  if (!stroke.closed) return;
  path_data.line_start = 1;
  write_token("z", 1);
}

// A list's strokes follow its outlines in a group that takes back the outer
// group's fill; each pen width is in grid units, as the path data is.
void write_strokes(FILE* out, const PathList& list) {
  if (list.strokes.empty()) return;
  write_text(out, "<g fill=\"none\" stroke=\"#%06x\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
             stroke_color(list));
  for (const Stroke& stroke : list.strokes) {
    start_path_data(write_text(out, "<path stroke-width=\"%f\" d=\"", stroke.width * grid_unit()));
    svg_stroke(stroke);
    write_text(out, "\"/>\n");
  }
  write_text(out, "</g>\n");
}

}  // namespace

int svg_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  const PlacementTransform& placement = dimensions.placement;
  const double scale = render_settings.output_scale;
  const double width = scale * (placement.bb_size[0] + dimensions.margin_left + dimensions.margin_right);
  const double height = scale * (placement.bb_size[1] + dimensions.margin_top + dimensions.margin_bottom);
  // The margins and the origin are deliberately left unscaled here, while the
  // page size and the grid factors carry the output scale.
  const double translate_x = dimensions.margin_left + placement.origin[0];
  const double translate_y = height - placement.origin[1] - dimensions.margin_bottom;
  const double scale_x = scale * (placement.axis_scale_x / grid_unit());
  const double scale_y = scale * -(placement.axis_scale_y / grid_unit());

  path_data.out = out;
  write_text(out, "<?xml version=\"1.0\" standalone=\"no\"?>\n");
  write_text(out, "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 20010904//EN\"\n");
  write_text(out, " \"http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd\">\n");
  write_text(out, "<svg version=\"1.0\" xmlns=\"http://www.w3.org/2000/svg\"\n");
  write_text(out, " width=\"%fpt\" height=\"%fpt\" viewBox=\"0 0 %f %f\"\n", width, height, width, height);
  write_text(out, " preserveAspectRatio=\"xMidYMid meet\">\n");
  write_text(out, "<metadata>\n");
  write_text(out, "Created by Tessolind\n");
  write_text(out, "</metadata>\n");
  write_text(out, "<g transform=\"");
  if (translate_x != 0 || translate_y != 0) write_text(out, "translate(%f,%f) ", translate_x, translate_y);
  if (render_settings.rotation != 0) write_text(out, "rotate(%.2f) ", -render_settings.rotation);
  write_text(out, "scale(%f,%f)", scale_x, scale_y);
  write_text(out, "\"\n");
  write_text(out, "fill=\"#%06x\" stroke=\"none\">\n", render_settings.foreground_color);

  if (paths.backdrop) {
    // In its own colour; a flat path carries no colours, and the backdrop
    // would only fill it.
    if (render_settings.grouping_mode != 0) write_transparent_list(out, paths);
  } else if (render_settings.opaque_mode) {
    write_tree_opaque(out, paths.first);
  } else {
    write_transparent_list(out, paths);
  }
  write_strokes(out, paths);
  // Colour layers are always cut out, opaque mode or not.
  if (render_settings.color_mode) {
    layer_table.draw_layers([out](const PathList& layer) {
      write_transparent_list(out, layer);
      write_strokes(out, layer);
    });
  }

  write_text(out, "</g>\n");
  write_text(out, "</svg>\n");
  std::fflush(out);
  return 0;
}

int gimppath_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  render_settings.opaque_mode = 0;
  render_settings.grouping_mode = 0;
  return svg_page(out, paths, dimensions);
}
