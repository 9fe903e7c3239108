// The tracing runs a vector file job can take, as one table: the first run
// whose test accepts the job traces its hand-off raster. New kinds of
// drawing add a row here instead of a branch in the conversion.
#pragma once

#include <cstdio>

struct TracingOutcome;
struct VectorFileJob;

using TracingRunFunction = TracingOutcome (*)(FILE* out, FILE* in, const VectorFileJob& job);

// How an SVG drawing of the run spells its path data (render_settings.h).
struct SvgPathStyle {
  bool compact = false;
  bool half_pixel_grid = false;
};

struct TracingRunEntry {
  const char* name;
  bool (*accepts)(const VectorFileJob& job);
  TracingRunFunction run;
  // The black-and-white and separate-layer drawings, and stacked layers
  // asked for by name, keep the text they have always had; the newer drawings spell theirs as short as SVG
  // allows, and colour pictures place their points on a half-pixel grid.
  SvgPathStyle svg_path_style;
};

// The table, ended by an entry without a name.
extern const TracingRunEntry tracing_runs[];

// The run for a job; every job has one (the last entry accepts any).
const TracingRunEntry& choose_tracing_run(const VectorFileJob& job);
