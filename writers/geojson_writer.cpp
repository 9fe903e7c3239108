#include "writers/geojson_writer.h"

#include <cmath>
#include <cstdio>

#include "trace/curve_chords.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/fixed_format.h"
#include "writers/stroke_drawing.h"

namespace {

constexpr int kMaxDecimals = 20;
constexpr int kSamplesPerCurve = kChordsPerCurve;
static_assert(kMaxDecimals <= kFixedMaxDecimals);

struct GeojsonState {
  // The decimals of every number, or -1 for "%e".
  int decimals = 6;
  potrace_dpoint_t previous_point = {0, 0};
};

GeojsonState geojson;

// Enough decimals that one grid step of the output stays visible.
void choose_number_format(const PlacementTransform& placement) {
  const double m = std::fmin(std::fabs(placement.axis_scale_x), std::fabs(placement.axis_scale_y));
  const double grid_unit = render_settings.grid_unit;
  const double decimals = grid_unit == 0 || m == 0 ? 0 : std::ceil(std::log(grid_unit / m) / std::log(10.0));
  // Written as "not above 0" so that an undefined quotient (a negative grid
  // unit) also falls back to whole numbers.
  if (!(decimals > 0)) {
    geojson.decimals = 0;
  } else if (decimals > kMaxDecimals) {
    geojson.decimals = -1;
  } else {
    geojson.decimals = static_cast<int>(decimals);
  }
}

// Appends a number as "%.Nf" (or "%e") writes it.
char* format_number(double v, char* out) {
  if (geojson.decimals >= 0) return format_fixed(v, geojson.decimals, out);
  const int length = std::snprintf(out, kFixedMaxLength, "%e", v);
  return out + (length < 0 ? 0 : length);
}

// The y axis is not flipped: GeoJSON's y grows upward like the raster's.
potrace_dpoint_t place(const potrace_dpoint_t& p, const OutputDimensions& dimensions) {
  const PlacementTransform& t = dimensions.placement;
  return {t.origin[0] + dimensions.margin_left + t.x_dir[0] * p.x + t.y_dir[0] * p.y,
          t.origin[1] + dimensions.margin_bottom + t.x_dir[1] * p.x + t.y_dir[1] * p.y};
}

// "[x, y]", after ", " unless it is the first point of its ring or line; points
// are most of a drawing's text, so each goes out in one piece.
void write_point(FILE* out, bool first, const potrace_dpoint_t& p) {
  char text[2 * kFixedMaxLength + 8];
  char* end = text;
  if (!first) {
    *end++ = ',';
    *end++ = ' ';
  }
  *end++ = '[';
  end = format_number(p.x, end);
  *end++ = ',';
  *end++ = ' ';
  end = format_number(p.y, end);
  *end++ = ']';
  fwrite_unlocked(text, 1, static_cast<size_t>(end - text), out);
  geojson.previous_point = p;
}

potrace_dpoint_t bezier_point(const potrace_dpoint_t& p0, const potrace_dpoint_t& c0, const potrace_dpoint_t& c1,
                              const potrace_dpoint_t& c2, double t) {
  const double s = 1 - t;
  const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.x + b * c0.x + c * c1.x + d * c2.x, a * p0.y + b * c0.y + c * c1.y + d * c2.y};
}

// The ring starts at the end of the last segment, so its last point repeats
// its first, as a closed GeoJSON ring must. Curves of a planar map are
// flattened to the same points whichever way they are walked, so that
// neighbouring regions share their boundary exactly.
void write_ring(FILE* out, const potrace_path_t* path, bool shared_boundaries, const OutputDimensions& dimensions) {
  const auto point_at = shared_boundaries ? chord_point : bezier_point;
  const potrace_curve_t& curve = path->curve;
  const int n = curve.n;
  std::fputs("      [", out);
  write_point(out, true, place(curve.c[n - 1][2], dimensions));
  for (int i = 0; i < n; ++i) {
    if (curve.tag[i] == POTRACE_CORNER) {
      write_point(out, false, place(curve.c[i][1], dimensions));
      write_point(out, false, place(curve.c[i][2], dimensions));
      continue;
    }
    const potrace_dpoint_t p0 = geojson.previous_point;
    const potrace_dpoint_t c0 = place(curve.c[i][0], dimensions);
    const potrace_dpoint_t c1 = place(curve.c[i][1], dimensions);
    const potrace_dpoint_t c2 = place(curve.c[i][2], dimensions);
    for (int k = 1; k <= kSamplesPerCurve; ++k) {
      write_point(out, false, point_at(p0, c0, c1, c2, static_cast<double>(k) / kSamplesPerCurve));
    }
    geojson.previous_point = c2;
  }
  std::fputs(" ]", out);
}

// The properties of every feature: none in black and white, the layer's
// colour in the colour modes.
void write_properties(FILE* out, const PathList& list) {
  if (render_settings.color_mode == 0) {
    std::fputs("  \"properties\": { },\n", out);
    return;
  }
  std::fprintf(out, "  \"properties\": { \"fill\": \"#%06x\" },\n", list.layer_color);
}

// A shape with its holes is one feature; the shapes inside its holes follow
// as features of their own. Returns whether still no feature was written.
bool write_features(FILE* out, const PathList& list, const potrace_path_t* first, bool is_first,
                    const OutputDimensions& dimensions) {
  for (const potrace_path_t* path = first; path; path = path->sibling) {
    if (!is_first) std::fputs(",\n", out);
    std::fputs("{ \"type\": \"Feature\",\n", out);
    write_properties(out, list);
    std::fputs("  \"geometry\": {\n", out);
    std::fputs("    \"type\": \"Polygon\",\n", out);
    std::fputs("    \"coordinates\": [\n", out);
    write_ring(out, path, list.shared_boundaries, dimensions);
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      std::fputs(",\n", out);
      write_ring(out, hole, list.shared_boundaries, dimensions);
    }
    std::fputs("    ]\n", out);
    std::fputs("  }\n", out);
    std::fputs("}", out);
    is_first = false;
    for (const potrace_path_t* hole = path->childlist; hole; hole = hole->sibling) {
      write_features(out, list, hole->childlist, false, dimensions);
    }
  }
  return is_first;
}

// Pieces enough that a stroke's sampled curve keeps within kStrokeFlatness
// pixels of the curve: the chords of a cubic stray at most 3/4 of its
// largest second difference over the square of their number. A stroke
// follows the middle of a line more closely than the outlines' fixed count
// would keep it (a wide arc would be cut short by a quarter pixel), and
// never takes fewer pieces than they do.
constexpr double kStrokeFlatness = 0.05;
constexpr int kMostSamplesPerStrokeCurve = 256;

int stroke_curve_samples(potrace_dpoint_t from, const StrokeSegment& curve) {
  const double m = std::fmax(std::hypot(from.x - 2 * curve.c1.x + curve.c2.x, from.y - 2 * curve.c1.y + curve.c2.y),
                             std::hypot(curve.c1.x - 2 * curve.c2.x + curve.end.x,
                                        curve.c1.y - 2 * curve.c2.y + curve.end.y));
  const double pieces = std::ceil(std::sqrt(0.75 * m / kStrokeFlatness));
  return static_cast<int>(std::fmin(std::fmax(pieces, kSamplesPerCurve), kMostSamplesPerStrokeCurve));
}

// A stroke is a LineString feature, its curves sampled finely enough (see
// stroke_curve_samples); a loop's last point repeats its first. A stroke without segments, a
// dot, is a Point, since a line needs two distinct points. The properties
// carry the pen's width in the coordinates' unit and, in the colour modes,
// the stroke's colour as the outlines carry theirs. Returns whether still no
// feature was written.
bool write_stroke_features(FILE* out, const PathList& list, bool is_first, const OutputDimensions& dimensions) {
  const double scale = pen_scale(dimensions.placement);
  for (const Stroke& stroke : list.strokes) {
    if (!is_first) std::fputs(",\n", out);
    is_first = false;
    std::fputs("{ \"type\": \"Feature\",\n", out);
    std::fputs("  \"properties\": { ", out);
    if (render_settings.color_mode != 0) std::fprintf(out, "\"stroke\": \"#%06x\", ", stroke_color(list));
    char width[kFixedMaxLength + 1];
    *format_number(stroke.width * scale, width) = '\0';
    std::fprintf(out, "\"stroke-width\": %s },\n", width);
    std::fputs("  \"geometry\": {\n", out);
    if (stroke.segments.empty()) {
      std::fputs("    \"type\": \"Point\",\n", out);
      std::fputs("    \"coordinates\": ", out);
      write_point(out, true, place(stroke.start, dimensions));
      std::fputs("\n", out);
      std::fputs("  }\n}", out);
      continue;
    }
    std::fputs("    \"type\": \"LineString\",\n", out);
    std::fputs("    \"coordinates\": [", out);
    write_point(out, true, place(stroke.start, dimensions));
    potrace_dpoint_t from = stroke.start;  // in pixels, for the count of samples
    for (const StrokeSegment& segment : stroke.segments) {
      const potrace_dpoint_t end = place(segment.end, dimensions);
      if (segment.kind == StrokeSegmentKind::kLine) {
        write_point(out, false, end);
        from = segment.end;
        continue;
      }
      const potrace_dpoint_t p0 = geojson.previous_point;
      const potrace_dpoint_t c0 = place(segment.c1, dimensions);
      const potrace_dpoint_t c1 = place(segment.c2, dimensions);
      const int samples = stroke_curve_samples(from, segment);
      for (int k = 1; k < samples; ++k) {
        write_point(out, false, bezier_point(p0, c0, c1, end, static_cast<double>(k) / samples));
      }
      write_point(out, false, end);
      from = segment.end;
    }
    std::fputs("]\n", out);
    std::fputs("  }\n", out);
    std::fputs("}", out);
  }
  return is_first;
}

}  // namespace

int geojson_page(FILE* out, const PathList& paths, const OutputDimensions& dimensions) {
  choose_number_format(dimensions.placement);
  std::fputs("{\n", out);
  std::fputs("\"type\": \"FeatureCollection\",\n", out);
  std::fputs("\"features\": [\n", out);
  // The colour layers beyond the first follow in slot order, so that a
  // reader painting the features in turn paints them as the other writers
  // do; the table is empty in black and white.
  // A planar map's backdrop is no area of the picture.
  bool is_first = true;
  if (!paths.backdrop) {
    is_first = write_features(out, paths, paths.first, true, dimensions);
    is_first = write_stroke_features(out, paths, is_first, dimensions);
  }
  layer_table.draw_layers([&](const PathList& layer) {
    is_first = write_features(out, layer, layer.first, is_first, dimensions);
    is_first = write_stroke_features(out, layer, is_first, dimensions);
  });
  std::fputs("\n]\n", out);
  std::fputs("}\n", out);
  std::fflush(out);
  return 0;
}
