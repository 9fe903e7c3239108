// The colour-layer run: a palettized raster traced one palette index at a
// time, every index with pixels becoming a layer of outlines in its own
// colour, all written as one page.
#pragma once

#include <cstdio>

#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// Reads the raster in `in` once per palette index 0 to 254 (255, the white
// of the grey and standard palettes, is never traced), rewinding before each
// pass. The first layer with outlines is handed to the writer's page
// operation; every later one waits in its layer table slot while the page is
// written, and the table is empty again when the run returns, whatever its
// outcome. A layer's colour is the raster's palette entry for its index; for
// raster encodings that select no index the layer palette's entry stands.
// The pixel size comes from the index-0 pass. Any failed read or trace ends
// the run without a page, since a page without that layer would be
// incomplete. Reads trace_params, black_level and invert_input from the
// render settings.
TracingOutcome run_color_layers(FILE* out, FILE* in, const WriterEntry& writer);
