// The one record of output options that the tracing driver and every writer
// consult during a conversion. Each conversion fills it anew.
#pragma once

#include <string>

#include <potracelib.h>

#include "trace/map_frame.h"

struct WriterEntry;

// Marks a length, resolution or scale that was not requested.
inline constexpr double kNotGiven = 1e30;

// Formats without curves replace each Bezier by points within this many
// pixels of it.
inline constexpr double kDefaultFlattenTolerance = 0.2;

// A value and its unit in PostScript points per unit; unit 0 means the
// reader's default unit applies.
struct DimensionedLength {
  double value = kNotGiven;
  double unit = 0;
};

struct RenderSettings {
  const WriterEntry* writer = nullptr;
  potrace_param_t* trace_params = nullptr;  // owned by the running conversion
  int debug_level = 0;
  DimensionedLength target_width;
  DimensionedLength target_height;
  double resolution_x = kNotGiven;
  double resolution_y = kNotGiven;
  double scale_x = kNotGiven;
  double scale_y = kNotGiven;
  double stretch = 1.0;
  DimensionedLength margin_left;
  DimensionedLength margin_right;
  DimensionedLength margin_top;
  DimensionedLength margin_bottom;
  double rotation = 0.0;
  int paper_width = 612;
  int paper_height = 792;
  int tight_bbox = 0;
  double grid_unit = 10.0;
  int compress_output = 1;
  int postscript_level = 2;
  int foreground_color = 0x000000;
  int opaque_fill_color = 0xffffff;
  double pgm_gamma = 2.2;
  int ps_long_operators = 0;
  std::string output_path;
  double black_level = 0.5;
  int invert_input = 0;
  int opaque_mode = 0;
  int grouping_mode = 1;
  int color_mode = 0;
  int output_scale = 1;
  // Drawings in map coordinates (a georeferenced image and a writer that
  // draws on the map) place the raster on `map_frame`; otherwise it is not
  // georeferenced and the placement is the Parts' own.
  MapFrame map_frame;
  // The image the drawing is made from, when it came from a file; GIS
  // layers are named after it.
  std::string source_path;
  MapCrs map_crs = MapCrs::kWriterDefault;
  // How far the GIS writers' points may stray from the lines or Beziers
  // they replace, in pixels.
  double flatten_tolerance = kDefaultFlattenTolerance;
  // The writer draws straight lines only: planar maps give it each
  // boundary as the fewest straight lines within flatten_tolerance of its
  // optimal polygon and within a pixel of its pixel edges.
  bool straight_lines = false;
  // The palette indexes are the image's own values (classes), which the GIS
  // layers keep as each region's class.
  bool class_values = false;
  // A planar map is drawn over a backdrop (planar/planar_drawing.h).
  bool planar_backdrop = false;
  // SVG path data without a blank where a sign or a command letter already
  // separates two numbers, and without the stroke attribute the enclosing
  // group gives every path.
  bool compact_svg = false;
  // SVG coordinates on a grid of half pixels instead of grid_unit: the
  // outlines of a colour picture's regions are not known more closely, and
  // the shorter numbers make the file a third smaller.
  bool half_pixel_svg = false;
};

// The single instance; one conversion at a time per process.
extern RenderSettings render_settings;

// Every field back to the default a conversion starts from; the conversion
// then sets writer, trace_params, output_path, color_mode and output_scale.
void reset_render_settings();
