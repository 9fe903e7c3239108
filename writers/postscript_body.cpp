/*
 * Writes the body of a PostScript page through the channel chosen by select_output_channel, which
 * must run first because it sets the channel and stream in ps_writer_state. Body text goes out
 * with flag 1, so it is compressed when the filtered channel is in use. Comments go out with flag
 * 0, which closes any open compressed section first. Outlines are written either as plain relative
 * moveto, rlineto and rcurveto paths, or in a compact form that uses the short operators defined
 * by the prolog. Colour lines are skipped when the colour matches the last one written.
 */
#include "writers/postscript_body.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "trace/render_settings.h"
#include "writers/stroke_drawing.h"

// Holds the channel, the stream, the two format buffers and the last colour written, shared by
// every function below.
PostscriptWriterState ps_writer_state;

void select_output_channel(FILE* stream) {
  // Compression is used only when compress_output is set and the level is 2; otherwise every byte
  // goes out unchanged.
  const bool compress = render_settings.compress_output != 0 && render_settings.postscript_level == 2;
  ps_writer_state.output_channel = compress ? filtered_write : plain_write;
  ps_writer_state.stream = stream;
}

namespace {

// Output coordinates are whole multiples of 1 / grid_unit; halfway values
// go up.
long grid_coordinate(double value) { return static_cast<long>(std::floor(value * render_settings.grid_unit + 0.5)); }

// A formatting error (negative length) counts as 0 characters, and long output is cut to the 4095
// characters the buffer keeps.
int format_into(char (&buffer)[4096], const char* format, va_list args) {
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  return std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1);
}

}  // namespace

void write_body(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = format_into(ps_writer_state.body_buffer, format, args);
  va_end(args);
  ps_writer_state.output_channel(ps_writer_state.stream, 1, ps_writer_state.body_buffer, length);
}

// Each number takes at most 20 digits and sign plus one blank, so 24 bytes per number stay within
// the buffer.
void write_body_numbers(std::initializer_list<long> numbers, std::string_view tail) {
  char* const start = ps_writer_state.body_buffer;
  char* at = start;
  for (const long number : numbers) {
    at = std::to_chars(at, at + 24, number).ptr;
    *at++ = ' ';
  }
  at = std::copy(tail.begin(), tail.end(), at);
  ps_writer_state.output_channel(ps_writer_state.stream, 1, start, static_cast<int>(at - start));
}

void write_comment(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = format_into(ps_writer_state.comment_buffer, format, args);
  va_end(args);
  // Flag 0 ends any compressed section, so a comment always reaches the stream as clear text.
  ps_writer_state.output_channel(ps_writer_state.stream, 0, ps_writer_state.comment_buffer, length);
}

// With the filtered channel an empty flag-0 write only closes an open section; with plain_write it
// writes nothing.
void close_compressed_section() { ps_writer_state.output_channel(ps_writer_state.stream, 0, "", 0); }

std::string ps_color(int color) {
  const int r = (color >> 16) & 255;
  const int g = (color >> 8) & 255;
  const int b = color & 255;
  char text[64];
  if (r == 0 && g == 0 && b == 0) return "0 setgray";
  if (r == 255 && g == 255 && b == 255) return "1 setgray";
  if (r == g && g == b) {
    std::snprintf(text, sizeof text, "%.3f setgray", r / 255.0);
  } else {
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f setrgbcolor", r / 255.0, g / 255.0, b / 255.0);
  }
  return text;
}

void write_color_line(int color) {
  // An empty remembered colour equals no colour, so the first line after a reset is always
  // written.
  if (ps_writer_state.remembered_color == color) return;
  write_body("%s\n", ps_color(color).c_str());
  ps_writer_state.remembered_color = color;
}

void write_prolog() {
  const std::string foreground = ps_color(render_settings.foreground_color);
  const std::string opaque_fill = ps_color(render_settings.opaque_fill_color);
  // The fill colours of b and w are fixed from the settings at the time the prolog is written;
  // define_layer_fill later rebinds b per layer.
  write_body(
      "/D{bind def}def\n"
      "/R{roll}D\n"
      "/K{copy}D\n"
      "/P{pop}D\n"
      "/p{3 2 R add 3 1 R add exch}D\n"
      "/t{dup 4 3 R mul 3 1 R mul}D\n"
      "/a{dup 1 sub neg 4 1 R t 5 2 R t p}D\n"
      "/m{2 K le{exch}if P}D\n"
      "/n{abs exch abs m}D\n"
      "/d{-1 t p n}D\n"
      "/s{[4 2 R] cvx def}D\n"
      "/g{7 K P 4 K P P d 5 1 R d 10 m m div 5 K 12 8 R 5 4 R a 9 4 R 3 2 R a 6 4 R curveto}D\n"
      "/e{4 2 R lineto lineto P P}D\n"
      "/q{3 K P n 10 m div}D\n"
      "/f{x y 7 4 R 5 1 R 4 K p /y s 7 2 R 2 K 9 7 R 7 6 R t p 2 K /x s}D\n"
      "/C{4 1 R q f 7 6 R g}D\n"
      "/V{q f e}D\n"
      "/c{3 1 R .5 f 7 6 R g}D\n"
      "/v{.5 f e}D\n"
      "/j{5 K P p /y s 3 K t 7 5 R p /x s x moveto P}D\n"
      "/i{.5 j}D\n"
      "/I{dup 6 1 R q j 3 2 R}D\n"
      "/z{closepath}D\n"
      "/b{%s z fill}D\n"
      "/w{%s z fill}D\n",
      foreground.c_str(), opaque_fill.c_str());
}

void write_placement(const OutputDimensions& dimensions, double output_scale) {
  const PlacementTransform& placement = dimensions.placement;
  const double tx = placement.origin[0] + dimensions.margin_left;
  const double ty = placement.origin[1] + dimensions.margin_bottom;
  // The offsets stay in unscaled units while the scale line carries the
  // output scale, as the other writers place their drawings too.
  if (tx != 0 || ty != 0) write_body("%f %f translate\n", tx, ty);
  if (render_settings.rotation != 0) write_body("%.2f rotate\n", render_settings.rotation);
  // Coordinates are whole multiples of 1 / grid_unit, so the scale divides by it; a grid_unit of
  // 10 with axis scale 1 and output scale 1 writes 0.100000.
  write_body("%f %f scale\n", placement.axis_scale_x / render_settings.grid_unit * output_scale,
             placement.axis_scale_y / render_settings.grid_unit * output_scale);
}

// Starts at the end point of the last segment, then moves relative to the quantised running point,
// so rounding errors do not pile up along the path.
void ps_path_plain(const potrace_curve_t& curve) {
  const int n = curve.n;
  long x = grid_coordinate(curve.c[n - 1][2].x);
  long y = grid_coordinate(curve.c[n - 1][2].y);
  write_body_numbers({x, y});
  write_body("moveto\n");
  for (int i = 0; i < n; ++i) {
    if (curve.tag[i] == POTRACE_CURVETO) {
      long p[6];
      for (int k = 0; k < 3; ++k) {
        p[2 * k] = grid_coordinate(curve.c[i][k].x) - x;
        p[2 * k + 1] = grid_coordinate(curve.c[i][k].y) - y;
      }
      write_body_numbers({p[0], p[1], p[2], p[3], p[4], p[5]}, "rcurveto\n");
      x += p[4];
      y += p[5];
      continue;
    }
    // A corner segment becomes two lines: to its vertex c[1] and then to its end c[2].
    for (int k = 1; k <= 2; ++k) {
      const long px = grid_coordinate(curve.c[i][k].x);
      const long py = grid_coordinate(curve.c[i][k].y);
      write_body_numbers({px - x, py - y});
      write_body("rlineto\n");
      x = px;
      y = py;
    }
  }
}

// The prolog recomputes r and r' from the integer corners and the quantised
// end points, so the writer quantises with exactly the same numbers.
void ps_path_compact(const potrace_curve_t& curve, const CurveConstruction& data) {
  const int n = curve.n;
  std::vector<long> kx(n), ky(n);
  for (int i = 0; i < n; ++i) {
    kx[i] = grid_coordinate(data.corner[i].x);
    ky[i] = grid_coordinate(data.corner[i].y);
  }
  std::vector<long> split(n);
  std::vector<potrace_dpoint_t> end(n);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    // For example, edge deltas of 40 and 15 give r = 40; a split of 0.3 gives floor(12.5) = 12 and
    // end = 12 / 40 = 0.3 of the way along the edge.
    const long r = std::max({10L, std::labs(kx[j] - kx[i]), std::labs(ky[j] - ky[i])});
    split[i] = static_cast<long>(r * data.split[i] + 0.5);
    // An exact halfway split keeps 0.5 and writes no split number, which selects the lowercase
    // operators.
    const double d = data.split[i] == 0.5 ? 0.5 : static_cast<double>(split[i]) / r;
    end[i] = {kx[i] + d * (kx[j] - kx[i]), ky[i] + d * (ky[j] - ky[i])};
  }
  std::vector<long> bend(n);
  for (int i = 0; i < n; ++i) {
    if (curve.tag[i] != POTRACE_CURVETO) continue;
    const potrace_dpoint_t s = end[(i + n - 1) % n];
    const potrace_dpoint_t e = end[i];
    const double r = std::max({10.0, std::fabs(s.x - kx[i]), std::fabs(s.y - ky[i]), std::fabs(kx[i] - e.x),
                               std::fabs(ky[i] - e.y)});
    bend[i] = static_cast<long>(r * data.bend[i] + 0.5);
    // Keeps bend at most r: r = 10.6 with a ratio of 1 rounds to 11, which becomes 10.
    if (bend[i] > r) --bend[i];
  }

  // Emits the last corner absolutely, then the delta to corner 0 and the last edge's split; the
  // loop then gives each later edge's delta, with its split when not halfway, followed by one
  // operator per segment.
  write_body_numbers({kx[n - 1], ky[n - 1]});
  write_body_numbers({kx[0] - kx[n - 1], ky[0] - ky[n - 1]});
  if (data.split[n - 1] == 0.5) {
    write_body("i\n");
  } else {
    write_body_numbers({split[n - 1]}, "I\n");
  }
  for (int i = 0; i < n; ++i) {
    const bool halfway = data.split[i] == 0.5;
    if (i < n - 1) {
      write_body_numbers({kx[i + 1] - kx[i], ky[i + 1] - ky[i]});
      if (!halfway) write_body_numbers({split[i]});
    }
    if (curve.tag[i] == POTRACE_CURVETO) {
      if (halfway) {
        write_body_numbers({bend[i]}, "c\n");
      } else {
        write_body_numbers({bend[i]}, "C\n");
      }
    } else {
      write_body(halfway ? "v\n" : "V\n");
    }
  }
}

namespace {

// Outlines take the foreground colour in black and white, their layer's
// colour in the colour modes.
int outline_color(const PathList& list) {
  return render_settings.color_mode != 0 ? list.layer_color : render_settings.foreground_color;
}

// The prolog's "b" selects foreground_color itself; a colour layer redefines
// it so that its own colour fills its outlines.
void define_layer_fill(const PathList& list) {
  if (render_settings.color_mode == 0) return;
  write_body("/b{%s z fill}D\n", ps_color(list.layer_color).c_str());
}

void write_path(const potrace_path_t* path) {
  // Uses the compact form when a curve construction can be derived, and falls back to plain paths
  // otherwise.
  if (const std::optional<CurveConstruction> data = derive_curve_construction(path->curve)) {
    ps_path_compact(path->curve, *data);
  } else {
    ps_path_plain(path->curve);
  }
}

}  // namespace

// Closes each path, but fills only before the next outline (sign '+') or at the end, so an outline
// and the holes after it are filled as one path.
void ps_fill_list(const PathList& list) {
  if (render_settings.ps_long_operators != 0) {
    write_color_line(outline_color(list));
    for (const potrace_path_t* path = list.first; path; path = path->next) {
      ps_path_plain(path->curve);
      write_body("closepath\n");
      if (!path->next || path->next->sign == '+') write_body("fill\n");
    }
    return;
  }
  define_layer_fill(list);
  for (const potrace_path_t* path = list.first; path; path = path->next) {
    write_path(path);
    if (path->next && path->next->sign == '-') {
      write_body("z\n");
    } else {
      write_body("b\n");
    }
  }
}

// Fills every path on its own: outlines in their list's colour, holes in opaque_fill_color through
// w or an explicit colour line.
void ps_fill_list_opaque(const PathList& list) {
  if (render_settings.ps_long_operators != 0) {
    for (const potrace_path_t* path = list.first; path; path = path->next) {
      ps_path_plain(path->curve);
      write_body("closepath\n");
      write_color_line(path->sign == '+' ? outline_color(list) : render_settings.opaque_fill_color);
      write_body("fill\n");
    }
    return;
  }
  define_layer_fill(list);
  for (const potrace_path_t* path = list.first; path; path = path->next) {
    write_path(path);
    write_body(path->sign == '+' ? "b\n" : "w\n");
  }
}

void fill_path_list(const PathList& list) {
  if (render_settings.opaque_mode != 0) {
    ps_fill_list_opaque(list);
  } else {
    ps_fill_list(list);
  }
}

namespace {

// A stroke as moveto with relative lines and curves, closed only when it is
// a loop; a stroke without segments as a line to its own start, which the
// round cap draws as a dot.
void ps_stroke_path(const Stroke& stroke) {
  long x = grid_coordinate(stroke.start.x);
  long y = grid_coordinate(stroke.start.y);
  // Positions after this are relative to the quantised previous end point, as in ps_path_plain.
  write_body_numbers({x, y}, "moveto\n");
  // A zero-length line that the round cap draws as a dot.
  if (stroke.segments.empty()) write_body_numbers({0, 0}, "rlineto\n");
  for (const StrokeSegment& segment : stroke.segments) {
    const long ex = grid_coordinate(segment.end.x);
    const long ey = grid_coordinate(segment.end.y);
    if (segment.kind == StrokeSegmentKind::kCurve) {
      write_body_numbers({grid_coordinate(segment.c1.x) - x, grid_coordinate(segment.c1.y) - y,
                          grid_coordinate(segment.c2.x) - x, grid_coordinate(segment.c2.y) - y, ex - x, ey - y},
                         "rcurveto\n");
    } else {
      write_body_numbers({ex - x, ey - y}, "rlineto\n");
    }
    x = ex;
    y = ey;
  }
  if (stroke.closed) write_body("closepath\n");
}

}  // namespace

void stroke_path_list(const PathList& list) {
  if (list.strokes.empty()) return;
  // The short operators fill in a colour of their own choosing without the
  // remembered colour knowing it, so their pages always name the colour.
  if (render_settings.ps_long_operators == 0) ps_writer_state.remembered_color.reset();
  write_color_line(stroke_color(list));
  // Round caps and joins give the round pen.
  write_body("1 setlinecap 1 setlinejoin\n");
  for (const Stroke& stroke : list.strokes) {
    // Widths are multiplied by grid_unit to undo the page's scale: a width of 2 with a grid_unit
    // of 10 becomes 20.000000.
    write_body("%f setlinewidth\n", stroke.width * render_settings.grid_unit);
    ps_stroke_path(stroke);
    write_body("stroke\n");
  }
}
