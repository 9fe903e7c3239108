#include "writers/pdf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include <potracelib.h>

#include "trace/layer_table.h"
#include "trace/render_settings.h"
#include "writers/output_channel.h"
#include "writers/stroke_drawing.h"

namespace {

// Offsets are kept in a long so that a document past 2 GiB still gets a
// correct cross-reference table instead of overflowing.
struct PdfWriterState {
  FILE* stream = nullptr;
  long running_offset = 0;
  int object_count = 0;
  int page_count = 0;
  std::vector<long> object_offsets;  // object k at index k - 1
  std::vector<int> page_objects;     // in page order
  std::optional<int> remembered_color;
  char format_buffer[4096] = {};
};

PdfWriterState pdf_state;

// A grey or an RGB colour with the operator that sets it for filling ("g",
// "rg") or for stroking ("G", "RG").
std::string color_operator(int color, const char* grey_operator, const char* rgb_operator) {
  const int r = (color >> 16) & 255;
  const int g = (color >> 8) & 255;
  const int b = color & 255;
  char text[64];
  if (r == g && g == b && (r == 0 || r == 255)) {
    std::snprintf(text, sizeof text, "%d %s", r / 255, grey_operator);
  } else if (r == g && g == b) {
    std::snprintf(text, sizeof text, "%.3f %s", r / 255.0, grey_operator);
  } else {
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f %s", r / 255.0, g / 255.0, b / 255.0, rgb_operator);
  }
  return text;
}

// Both arrays grow in steps of 1024 entries past the index needed; growth
// throws std::bad_alloc when memory runs out.
template <typename T>
void store_at(std::vector<T>& array, size_t index, T value) {
  if (index >= array.size()) array.resize(index + 1024);
  array[index] = value;
}

// Formats into the buffer (cut after 4095 characters) and counts what
// plain_write reports, which is exactly the length handed to it.
void pdf_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pdf_write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(pdf_state.format_buffer, sizeof pdf_state.format_buffer, format, args);
  va_end(args);
  const int kept = std::clamp(length, 0, static_cast<int>(sizeof pdf_state.format_buffer) - 1);
  pdf_state.running_offset += plain_write(pdf_state.stream, 0, pdf_state.format_buffer, kept);
}

// The next object number, its offset being where the stream stands now.
int record_object() {
  const int number = pdf_state.object_count + 1;
  store_at(pdf_state.object_offsets, static_cast<size_t>(number - 1), pdf_state.running_offset);
  pdf_state.object_count = number;
  return number;
}

void release_arrays() {
  std::vector<long>().swap(pdf_state.object_offsets);
  std::vector<int>().swap(pdf_state.page_objects);
}

// Output coordinates are whole multiples of 1 / grid_unit; halfway values
// go up. The content matrix scales them back.
long grid_coordinate(double value) { return static_cast<long>(std::floor(value * render_settings.grid_unit + 0.5)); }

// The numbers blank-separated and then `tail`: the text of "%ld %ld ..."
// without formatting it through printf. Path data is most of a page.
void write_numbers(std::initializer_list<long> numbers, std::string_view tail) {
  char text[8 * 24];
  char* at = text;
  for (const long number : numbers) {
    at = std::to_chars(at, at + 24, number).ptr;
    *at++ = ' ';
  }
  at = std::copy(tail.begin(), tail.end(), at);
  pdf_state.running_offset += plain_write(pdf_state.stream, 0, text, static_cast<int>(at - text));
}

void write_color_line(int color) {
  if (pdf_state.remembered_color == color) return;
  pdf_write("%s\n", pdf_color(color).c_str());
  pdf_state.remembered_color = color;
}

void pdf_path(const potrace_curve_t& curve) {
  const int n = curve.n;
  write_numbers({grid_coordinate(curve.c[n - 1][2].x), grid_coordinate(curve.c[n - 1][2].y)}, "m\n");
  for (int i = 0; i < n; ++i) {
    const potrace_dpoint_t* c = curve.c[i];
    if (curve.tag[i] == POTRACE_CURVETO) {
      write_numbers({grid_coordinate(c[0].x), grid_coordinate(c[0].y), grid_coordinate(c[1].x),
                     grid_coordinate(c[1].y), grid_coordinate(c[2].x), grid_coordinate(c[2].y)},
                    "c\n");
      continue;
    }
    write_numbers({grid_coordinate(c[1].x), grid_coordinate(c[1].y)}, "l\n");
    write_numbers({grid_coordinate(c[2].x), grid_coordinate(c[2].y)}, "l\n");
  }
}

// Outlines take the foreground colour in black and white, their layer's
// colour in the colour modes.
int outline_color(const PathList& paths) {
  return render_settings.color_mode != 0 ? paths.layer_color : render_settings.foreground_color;
}

// An outline and the holes that follow it are filled together by the
// non-zero winding rule: the holes run the other way round.
void fill_paths(const PathList& paths) {
  write_color_line(outline_color(paths));
  for (const potrace_path_t* path = paths.first; path; path = path->next) {
    pdf_path(path->curve);
    write_numbers({}, !path->next || path->next->sign == '+' ? "h\nf\n" : "h\n");
  }
}

// Every path is filled on its own, holes painted over with the hole colour.
void fill_paths_opaque(const PathList& paths) {
  for (const potrace_path_t* path = paths.first; path; path = path->next) {
    pdf_path(path->curve);
    pdf_write("h\n");
    write_color_line(path->sign == '+' ? outline_color(paths) : render_settings.opaque_fill_color);
    pdf_write("f\n");
  }
}

// A stroke's path, closed only when it is a loop; a stroke without segments
// is a line to its own start, which the round cap draws as a dot.
void stroke_path(const Stroke& stroke) {
  const auto x = [](const potrace_dpoint_t& p) { return grid_coordinate(p.x); };
  const auto y = [](const potrace_dpoint_t& p) { return grid_coordinate(p.y); };
  write_numbers({x(stroke.start), y(stroke.start)}, "m\n");
  if (stroke.segments.empty()) write_numbers({x(stroke.start), y(stroke.start)}, "l\n");
  for (const StrokeSegment& segment : stroke.segments) {
    if (segment.kind == StrokeSegmentKind::kCurve) {
      write_numbers({x(segment.c1), y(segment.c1), x(segment.c2), y(segment.c2), x(segment.end), y(segment.end)},
                    "c\n");
    } else {
      write_numbers({x(segment.end), y(segment.end)}, "l\n");
    }
  }
  if (stroke.closed) pdf_write("h\n");
}

// The strokes follow the list's outlines with a round pen, each in its own
// width in grid units, which the content matrix scales as it scales the
// paths.
void stroke_paths(const PathList& paths) {
  if (paths.strokes.empty()) return;
  pdf_write("%s\n1 J 1 j\n", color_operator(stroke_color(paths), "G", "RG").c_str());
  for (const Stroke& stroke : paths.strokes) {
    pdf_write("%f w\n", stroke.width * render_settings.grid_unit);
    stroke_path(stroke);
    pdf_write("S\n");
  }
}

void draw_paths(const PathList& paths) {
  if (render_settings.opaque_mode != 0) {
    fill_paths_opaque(paths);
  } else {
    fill_paths(paths);
  }
  stroke_paths(paths);
}

// Three objects: the page, its content stream and the stream's length,
// which is known only after the stream has been written.
int write_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions, bool fixed_page) {
  pdf_state.stream = stream;
  pdf_state.remembered_color.reset();
  const PlacementTransform& placement = dimensions.placement;
  try {
    const int page = record_object();
    pdf_write("%d 0 obj\n", page);
    pdf_write("<</Type/Page/Parent 3 0 R/Resources<</ProcSet[/PDF]>>");
    if (fixed_page) {
      pdf_write("/MediaBox[0 0 %d %d]", render_settings.paper_width, render_settings.paper_height);
    } else {
      pdf_write("/MediaBox[0 0 %f %f]", placement.bb_size[0] + dimensions.margin_left + dimensions.margin_right,
                placement.bb_size[1] + dimensions.margin_top + dimensions.margin_bottom);
    }
    pdf_write("/Contents %d 0 R>>\n", page + 1);
    pdf_write("endobj\n");
    store_at(pdf_state.page_objects, static_cast<size_t>(pdf_state.page_count), page);
    ++pdf_state.page_count;

    record_object();
    pdf_write("%d 0 obj\n", page + 1);
    pdf_write("<</Length %d 0 R>>\n", page + 2);
    pdf_write("stream\n");
    const long stream_start = pdf_state.running_offset;
    // Grid coordinates to page coordinates; the direction vectors already
    // carry the rotation and the scale.
    const double grid_unit = render_settings.grid_unit;
    pdf_write("%f %f %f %f %f %f cm\n", placement.x_dir[0] / grid_unit, placement.x_dir[1] / grid_unit,
              placement.y_dir[0] / grid_unit, placement.y_dir[1] / grid_unit,
              placement.origin[0] + dimensions.margin_left, placement.origin[1] + dimensions.margin_bottom);
    // The colour layers beyond the first follow in slot order, each painted
    // over what came before; the table is empty in black and white.
    draw_paths(paths);
    layer_table.draw_layers(draw_paths);
    const long length = pdf_state.running_offset - stream_start;
    pdf_write("endstream\nendobj\n");

    record_object();
    pdf_write("%d 0 obj\n%ld\nendobj\n", page + 2, length);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  std::fflush(stream);
  return 0;
}

}  // namespace

std::string pdf_color(int color) { return color_operator(color, "g", "rg"); }

int pdf_init(FILE* stream) {
  release_arrays();
  pdf_state.object_count = 0;
  pdf_state.page_count = 0;
  pdf_state.running_offset = 0;
  pdf_state.stream = stream;
  pdf_write("%%PDF-1.3\n");
  try {
    record_object();
    pdf_write("1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n");
    record_object();
    pdf_write("2 0 obj\n<</Creator ()>>\nendobj\n");
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The page tree comes last, once every page is known; its number is fixed.
  pdf_state.object_count = 3;
  std::fflush(stream);
  return 0;
}

int pdf_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions) {
  return write_page(stream, paths, dimensions, false);
}

int pdf_fixed_page(FILE* stream, const PathList& paths, const OutputDimensions& dimensions) {
  return write_page(stream, paths, dimensions, true);
}

int pdf_term(FILE* stream) {
  pdf_state.stream = stream;
  try {
    store_at(pdf_state.object_offsets, 2, pdf_state.running_offset);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  pdf_write("3 0 obj\n<</Type/Pages/Count %d/Kids[\n", pdf_state.page_count);
  for (int i = 0; i < pdf_state.page_count; ++i) pdf_write("%d 0 R\n", pdf_state.page_objects[i]);
  pdf_write("]>>\nendobj\n");

  const int objects = pdf_state.object_count;
  const long xref_offset = pdf_state.running_offset;
  pdf_write("xref\n0 %d\n", objects + 1);
  pdf_write("0000000000 65535 f \n");
  // Ten digits, so that every entry is 20 bytes long.
  for (int k = 1; k <= objects; ++k) pdf_write("%010ld 00000 n \n", pdf_state.object_offsets[k - 1]);
  pdf_write("trailer\n<</Size %d/Root 1 0 R/Info 2 0 R>>\n", objects + 1);
  pdf_write("startxref\n%ld\n%%%%EOF\n", xref_offset);
  std::fflush(stream);
  release_arrays();
  return 0;
}
