// The stacked colour-layer run: the layers of an index raster traced in
// paint order on every core, each as the union of its own pixels and those
// of the layers painted after it, and written as one page.
#pragma once

#include <array>
#include <cstdio>
#include <vector>

#include "trace/stacked_layers.h"
#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// Traces the layer of each index in `order` (first painted first) with the
// render settings' trace_params; `colors` gives each index its layer colour,
// 0xRRGGBB. The first layer with outlines is handed to the writer's page
// operation as its path list, every later one reaches the writer through
// the layer table slot of its paint position as soon as it and the layers
// before it are traced (write_layers_page), so the writers draw them in
// paint order; the table is empty again when the run returns. Indexes not in `order` are left to
// the page. A failed trace or page ends the run with `failed` set.
// Each layer's shape is layer_bitmap with `reach` (0: separate layers);
// with a positive reach the first layer reaches under every later one, so
// that the page shows nowhere, not even where the tracing library's
// smoothing takes a later outline further from its pixels than the reach
// (along the edge of the image).
TracingOutcome run_stacked_layers(FILE* out, const IndexRaster& raster, const std::array<int, 256>& colors,
                                  const std::vector<int>& order, int reach, const WriterEntry& writer);
