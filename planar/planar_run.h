// The planar colour-layer run: an index raster drawn as a planar map
// (planar/planar_drawing.h), its regions shown to the writer one layer per
// palette index, in index order, and written as one page.
#pragma once

#include <cstdio>

#include "planar/planar_drawing.h"
#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// The tracing knobs come from the render settings' trace_params: turdsize
// is the area at or under which a region merges into its largest
// neighbour, alphamax, opticurve and opttolerance steer the fitting. The
// backdrop, or without one the first index with regions, is handed to the
// writer's page operation, every other index waits in the layer table slot
// of its index; the table is empty again when the run returns.
TracingOutcome run_planar_layers(FILE* out, const PlanarRaster& raster, const WriterEntry& writer);
