// The tracing runs of centre-line drawings: the black-and-white raster, or
// each colour of a palettized one, traced into strokes (and the outlines
// of what is too wide to be a line), one page per raster for a writer that
// holds several.
#pragma once

#include <cstdio>

#include "centerline/centerline_trace.h"
#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// As run_tracing, with centre lines: reads black_level, invert_input and
// trace_params (for the wide regions) from the render settings.
TracingOutcome run_centerline(FILE* out, FILE* in, const WriterEntry& writer, const CenterlineSettings& settings);

// The colour modes' run: every colour of the raster except the page's (the
// colour with the most pixels, or the one colour of a raster that selects
// no index) traced into strokes in that colour on every core, the layers
// drawn in palette order through the layer table, which is empty again when
// the run returns. The raster is read from the start of `in`.
TracingOutcome run_centerline_layers(FILE* out, FILE* in, const WriterEntry& writer,
                                     const CenterlineSettings& settings);
