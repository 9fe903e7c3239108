// The colour-layer run: a palettized raster traced one palette index at a
// time, every index with pixels becoming a layer of outlines in its own
// colour, all written as one page.
#pragma once

#include <atomic>
#include <cstdio>

#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// Traces palette indexes 0 to 254 (255, the white of the grey and standard
// palettes, is never traced) as layers: the raster in `in` is read once from
// its start, the bitmap of each index that has pixels is built from it and
// traced on every core, and the layers then take their places in index
// order. The first layer with outlines is handed to the writer's page
// operation; every later one waits in its layer table slot while the page is
// written, and the table is empty again when the run returns, whatever its
// outcome. A layer's colour is the raster's palette entry for its index; for
// raster encodings that select no index every index gets the same bitmap and
// the layer palette's entry stands. Any failed read or trace ends the run
// without a page, since a page without that layer would be incomplete. A
// writer that holds several pages gets one page per raster of the stream,
// each drawn as above. Reads trace_params, black_level and invert_input from
// the render settings.
TracingOutcome run_color_layers(FILE* out, FILE* in, const WriterEntry& writer);

// How far the colour-layer run under way is, for a progress display on
// another thread: layers traced so far, and layers to trace (0 until the
// raster has been read). Process-wide, like the layer table.
struct ColorLayerProgress {
  std::atomic<int> traced{0};
  std::atomic<int> total{0};
};
extern ColorLayerProgress color_layer_progress;
