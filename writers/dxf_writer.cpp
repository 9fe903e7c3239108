#include "writers/dxf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/fixed_format.h"
#include "writers/stroke_drawing.h"

namespace {

// A sine of the angle between the triangle's legs below this is taken as a
// straight line: rounding leaves points of one line slightly off it, and the
// exact formula would turn them into arcs of almost a full circle.
constexpr double kCollinearSine = 1e-9;

// Fixed words are passed as the format itself.
__attribute__((format(printf, 3, 4))) void dxf_group(FILE* out, int code, const char* format, ...) {
  std::fprintf(out, "%3d\n", code);
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputc('\n', out);
}

// The layer of the entities being written: "0", or in a planar map one
// layer per colour, FILL_RRGGBB, so that a CAD program can pick each
// colour's regions.
thread_local char entity_layer[16] = "0";

// The groups 0 "POLYLINE", 8 layer, 62 colour number (colour modes), 66 1
// and 70 closed or not, in one piece: every outline and stroke starts with
// them. An outline is a closed polyline without width; a stroke gives its
// pen's width as the polyline's start and end width (groups 40 and 41).
void dxf_polyline(FILE* out, std::optional<int> color_number, bool closed = true,
                  std::optional<double> width = std::nullopt) {
  char text[64 + sizeof entity_layer + 2 * kFixed6MaxLength];
  char* end = text;
  const auto append = [&end](std::string_view piece) { end = std::copy(piece.begin(), piece.end(), end); };
  append("  0\nPOLYLINE\n  8\n");
  append(entity_layer);
  append("\n");
  if (color_number) {
    append(" 62\n");
    end = std::to_chars(end, end + 12, *color_number).ptr;
    append("\n");
  }
  append(closed ? " 66\n1\n 70\n1\n" : " 66\n1\n 70\n0\n");
  if (width) {
    append(" 40\n");
    end = format_fixed6(*width, end);
    append("\n 41\n");
    end = format_fixed6(*width, end);
    append("\n");
  }
  std::fwrite(text, 1, static_cast<size_t>(end - text), out);
}

// The groups 0 "VERTEX", 8 layer, 10 x, 20 y and 42 bulge, formatted in one
// piece: vertices make up nearly all of a drawing's text.
void dxf_vertex(FILE* out, potrace_dpoint_t p, double bulge) {
  char text[3 * kFixed6MaxLength + 80];
  char* end = text;
  const auto append = [&end](std::string_view piece) { end = std::copy(piece.begin(), piece.end(), end); };
  append("  0\nVERTEX\n  8\n");
  append(entity_layer);
  append("\n 10\n");
  end = format_fixed6(p.x, end);
  append("\n 20\n");
  end = format_fixed6(p.y, end);
  append("\n 42\n");
  end = format_fixed6(bulge, end);
  append("\n");
  std::fwrite(text, 1, static_cast<size_t>(end - text), out);
}

potrace_dpoint_t operator+(potrace_dpoint_t p, potrace_dpoint_t q) { return {p.x + q.x, p.y + q.y}; }
potrace_dpoint_t operator-(potrace_dpoint_t p, potrace_dpoint_t q) { return {p.x - q.x, p.y - q.y}; }
potrace_dpoint_t operator*(potrace_dpoint_t p, double f) { return {p.x * f, p.y * f}; }

// Each half of the cubic is taken as the tangent triangle from its end
// point through a corner on the control polygon to the curve's midpoint.
void dxf_cubic(FILE* out, potrace_dpoint_t a, potrace_dpoint_t b, potrace_dpoint_t c, potrace_dpoint_t d) {
  const potrace_dpoint_t q1 = a + (b - a) * 0.75;
  const potrace_dpoint_t q2 = d + (c - d) * 0.75;
  const potrace_dpoint_t m = q1 + (q2 - q1) * 0.5;
  dxf_biarc(out, a, q1, m);
  dxf_biarc(out, m, q2, d);
}

double cross(potrace_dpoint_t p, potrace_dpoint_t q) { return p.x * q.y - p.y * q.x; }

// The parameters in (0, 1) where a cubic's curvature changes sign, in
// increasing order: with A = b - a, U = c - 2b + a, V = d - 3c + 3b - a, the
// roots of (U x V) t^2 + (A x V) t + (A x U) = 0.
std::vector<double> inflections(potrace_dpoint_t a, potrace_dpoint_t b, potrace_dpoint_t c, potrace_dpoint_t d) {
  const potrace_dpoint_t first = b - a;
  const potrace_dpoint_t second = c - b * 2 + a;
  const potrace_dpoint_t third = d - c * 3 + b * 3 - a;
  const double qa = cross(second, third), qb = cross(first, third), qc = cross(first, second);
  std::vector<double> roots;
  if (std::fabs(qa) < 1e-12) {
    if (std::fabs(qb) >= 1e-12) roots.push_back(-qc / qb);
  } else if (const double discriminant = qb * qb - 4 * qa * qc; discriminant >= 0) {
    roots.push_back((-qb - std::sqrt(discriminant)) / (2 * qa));
    roots.push_back((-qb + std::sqrt(discriminant)) / (2 * qa));
  }
  std::vector<double> inside;
  for (const double t : roots) {
    if (t > 1e-6 && t < 1 - 1e-6) inside.push_back(t);
  }
  std::sort(inside.begin(), inside.end());
  return inside;
}

// A stroke's cubic may bend both ways, which the two tangent triangles of
// dxf_cubic cannot follow; it is cut at its inflections (de Casteljau) into
// pieces that bend one way each.
void dxf_stroke_cubic(FILE* out, potrace_dpoint_t a, potrace_dpoint_t b, potrace_dpoint_t c, potrace_dpoint_t d) {
  double done = 0;
  for (const double cut : inflections(a, b, c, d)) {
    const double t = (cut - done) / (1 - done);
    const potrace_dpoint_t ab = a + (b - a) * t, bc = b + (c - b) * t, cd = c + (d - c) * t;
    const potrace_dpoint_t abc = ab + (bc - ab) * t, bcd = bc + (cd - bc) * t;
    const potrace_dpoint_t middle = abc + (bcd - abc) * t;
    dxf_cubic(out, a, ab, abc, middle);
    a = middle;
    b = bcd;
    c = cd;
    done = cut;
  }
  dxf_cubic(out, a, b, c, d);
}

// Margins and origin are not multiplied by the output scale; the direction
// vectors are. DXF's y axis points up like the raster's.
potrace_dpoint_t place(potrace_dpoint_t p, const OutputDimensions& dimensions) {
  const PlacementTransform& t = dimensions.placement;
  const double s = render_settings.output_scale;
  return {dimensions.margin_left + t.origin[0] + s * t.x_dir[0] * p.x + s * t.y_dir[0] * p.y,
          dimensions.margin_bottom + t.origin[1] + s * t.x_dir[1] * p.x + s * t.y_dir[1] * p.y};
}

// Each segment writes the vertex at its start and those inside it; its end
// is the next segment's start, and the closed flag joins the last vertex to
// the first.
void dxf_curve(FILE* out, const potrace_path_t* path, std::optional<int> color_number,
               const OutputDimensions& dimensions) {
  const potrace_curve_t& curve = path->curve;
  dxf_polyline(out, color_number);
  for (int i = 0; i < curve.n; ++i) {
    const potrace_dpoint_t start = place(curve.c[i == 0 ? curve.n - 1 : i - 1][2], dimensions);
    if (curve.tag[i] == POTRACE_CURVETO) {
      dxf_cubic(out, start, place(curve.c[i][0], dimensions), place(curve.c[i][1], dimensions),
                place(curve.c[i][2], dimensions));
    } else {
      dxf_vertex(out, start, 0);
      dxf_vertex(out, place(curve.c[i][1], dimensions), 0);
    }
  }
  std::fputs("  0\nSEQEND\n", out);
}

// A stroke is a polyline of the pen's width in drawing units, closed only
// when it is a loop, so an open one ends with a vertex at its last end point.
// A stroke without segments is drawn as CAD programs draw a dot: a closed
// polyline of two half circles a quarter of the pen's width from the centre,
// as wide as half the pen, which covers a disc of the pen's width.
void dxf_stroke(FILE* out, const Stroke& stroke, std::optional<int> color_number,
                const OutputDimensions& dimensions) {
  const double width = stroke.width * render_settings.output_scale * pen_scale(dimensions.placement);
  potrace_dpoint_t start = place(stroke.start, dimensions);
  if (stroke.segments.empty()) {
    dxf_polyline(out, color_number, true, width / 2);
    dxf_vertex(out, {start.x - width / 4, start.y}, 1);
    dxf_vertex(out, {start.x + width / 4, start.y}, 1);
    dxf_group(out, 0, "SEQEND");
    return;
  }
  dxf_polyline(out, color_number, stroke.closed, width);
  for (const StrokeSegment& segment : stroke.segments) {
    const potrace_dpoint_t end = place(segment.end, dimensions);
    if (segment.kind == StrokeSegmentKind::kCurve) {
      dxf_stroke_cubic(out, start, place(segment.c1, dimensions), place(segment.c2, dimensions), end);
    } else {
      dxf_vertex(out, start, 0);
    }
    start = end;
  }
  if (!stroke.closed) dxf_vertex(out, start, 0);
  dxf_group(out, 0, "SEQEND");
}

void dxf_list(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  std::optional<int> color_number;
  if (render_settings.color_mode) color_number = nearest_palette_index(paths.layer_color);
  if (paths.shared_boundaries) {
    std::snprintf(entity_layer, sizeof entity_layer, "FILL_%06X", static_cast<unsigned>(paths.layer_color) & 0xffffffu);
  } else {
    std::snprintf(entity_layer, sizeof entity_layer, "0");
  }
  for (const potrace_path_t* path = paths.first; path; path = path->next) {
    dxf_curve(out, path, color_number, dimensions);
  }
  for (const Stroke& stroke : paths.strokes) dxf_stroke(out, stroke, color_number, dimensions);
}

int channel_distance(int color, int entry) {
  int distance = 0;
  for (int shift : {16, 8, 0}) distance += std::abs(((color >> shift) & 0xff) - ((entry >> shift) & 0xff));
  return distance;
}

}  // namespace

void dxf_biarc(FILE* out, potrace_dpoint_t p0, potrace_dpoint_t p1, potrace_dpoint_t p2) {
  const potrace_dpoint_t d1 = p0 - p1;
  const potrace_dpoint_t d2 = p2 - p1;
  const double length1 = d1.x * d1.x + d1.y * d1.y;
  const double length2 = d2.x * d2.x + d2.y * d2.y;
  const double s = std::sqrt(length1 * length2);
  const double b = 2 * (d1.x * d2.x + d1.y * d2.y) + length1 + length2;
  const double cross = (p0.x - p1.x) * (p2.y - p1.y) - (p2.x - p1.x) * (p0.y - p1.y);
  if (std::fabs(cross) <= kCollinearSine * s || b == 0) {
    dxf_vertex(out, p0, 0);
    return;
  }
  const double q = 2 * s + length1 + length2;
  const double t = (q - std::sqrt(q * q - b * (s * 4))) / b;
  const potrace_dpoint_t chord_middle = p0 + (p2 - p0) * 0.5;
  const potrace_dpoint_t joint = p1 + (chord_middle - p1) * t;
  const potrace_dpoint_t to_joint = p0 - joint;
  const potrace_dpoint_t leg1 = p0 - p1;
  const potrace_dpoint_t leg2 = p2 - p1;
  const potrace_dpoint_t from_joint = p2 - joint;
  dxf_vertex(out, p0, -arc_bulge(to_joint.x, to_joint.y, leg1.x, leg1.y));
  dxf_vertex(out, joint, -arc_bulge(leg2.x, leg2.y, from_joint.x, from_joint.y));
}

double arc_bulge(double a, double b, double c, double d) {
  const double k = a * d - b * c;
  if (k == 0) return 0;
  return (std::sqrt((a * a + b * b) * (c * c + d * d)) - (c * a + b * d)) / k;
}

int nearest_palette_index(int color) {
  int best_index = 0;
  int best_distance = 2147483647;
  // Entry 255 is white like entry 7 and could never win a tie; it is left out.
  for (int i = 0; i < 255; ++i) {
    const int distance = channel_distance(color, layer_palette_color(i));
    if (distance < best_distance) {
      best_distance = distance;
      best_index = i;
    }
  }
  return best_index;
}

int dxf_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  const PlacementTransform& placement = dimensions.placement;
  const double scale = render_settings.output_scale;
  dxf_group(out, 999, "%s", "DXF data, created by");
  dxf_group(out, 0, "SECTION");
  dxf_group(out, 2, "%s", "HEADER");
  dxf_group(out, 9, "$ACADVER");
  dxf_group(out, 1, "AC1006");
  dxf_group(out, 9, "$EXTMIN");
  if (render_settings.map_frame.georeferenced) {
    // On a map the margins are the lower left corner of the drawing's map
    // extent, and the output scale is 1.
    dxf_group(out, 10, "%f", dimensions.margin_left);
    dxf_group(out, 20, "%f", dimensions.margin_bottom);
    dxf_group(out, 30, "%f", 0.0);
    dxf_group(out, 9, "$EXTMAX");
    dxf_group(out, 10, "%f", dimensions.margin_left + placement.bb_size[0]);
    dxf_group(out, 20, "%f", dimensions.margin_bottom + placement.bb_size[1]);
    dxf_group(out, 30, "%f", 0.0);
  } else {
    dxf_group(out, 10, "%f", 0.0);
    dxf_group(out, 20, "%f", 0.0);
    dxf_group(out, 30, "%f", 0.0);
    dxf_group(out, 9, "$EXTMAX");
    dxf_group(out, 10, "%f", scale * (placement.bb_size[0] + dimensions.margin_left + dimensions.margin_right));
    dxf_group(out, 20, "%f", scale * (placement.bb_size[1] + dimensions.margin_top + dimensions.margin_bottom));
    dxf_group(out, 30, "%f", 0.0);
  }
  dxf_group(out, 0, "ENDSEC");
  dxf_group(out, 0, "SECTION");
  dxf_group(out, 2, "%s", "ENTITIES");
  if (!paths.backdrop) dxf_list(out, paths, dimensions);
  if (render_settings.color_mode) {
    layer_table.draw_layers([&](const PathList& layer) { dxf_list(out, layer, dimensions); });
  }
  dxf_group(out, 0, "ENDSEC");
  dxf_group(out, 0, "EOF");
  std::fflush(out);
  return 0;
}
