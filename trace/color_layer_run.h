// The colour-layer run: a palettized raster traced one palette index at a
// time, every index with pixels becoming a layer of outlines in its own
// colour, all written as one page.
#pragma once

#include <cstdio>

#include "trace/layer_stream.h"
#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// Traces palette indexes 0 to 254 (255, the white of the grey and standard
// palettes, is never traced) as layers: the raster in `in` is read once from
// its start, the bitmap of each index that has pixels is built from it and
// traced on every core, and the layers are drawn in index order as they
// come. The first layer with outlines is handed to the writer's page
// operation; every later one reaches the writer through its layer table
// slot (write_layers_page), and the table is empty again when the run
// returns, whatever its outcome. A layer's colour is the raster's palette
// entry for its index; for raster encodings that select no index every
// index gets the same bitmap and the layer palette's entry stands. Any
// failed read or trace fails the run: a page without that layer would be
// incomplete. A writer that holds several pages gets one page per raster
// of the stream, each drawn as above. Reads trace_params, black_level and
// invert_input from the render settings.
TracingOutcome run_color_layers(FILE* out, FILE* in, const WriterEntry& writer);
