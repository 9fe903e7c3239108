// The layers of one page traced on every core while the writer draws them:
// each layer is handed to the writer through its layer table slot as soon as
// it and every layer before it are traced, and released once drawn, so that
// a page holds the layers under way and those waiting to be drawn, not all
// of its layers at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "trace/tracing_run.h"
#include "trace/writer_entry.h"

// How far the layer run under way is, for a progress display on another
// thread: layers traced so far, and layers to trace (0 until the raster has
// been read). Process-wide, like the layer table.
struct ColorLayerProgress {
  std::atomic<int> traced{0};
  std::atomic<int> total{0};
};
extern ColorLayerProgress color_layer_progress;

// Traces the layer at `position` into `layer`: its trace result (null or
// with a status other than POTRACE_STATUS_OK when the trace failed) and its
// colour. False when its bitmap could not be built for want of memory.
// Called on several threads at once.
using LayerTracer = std::function<bool(std::size_t position, TracedLayer* layer)>;

// Writes one page of the layers at positions 0, 1, ... of `slots`, which
// gives each its layer table slot in increasing order. The first layer with
// outlines is the head list handed to the writer's page operation
// (`no_layers` when no layer has outlines); every later one is drawn from
// its slot. The output dimensions get the head list's outlines. A failed
// trace, or a layer that cannot be kept for want of memory, fails the run
// with its reason, even when the page went on without the layer. The
// outcome counts the layers with outlines and their paths.
TracingOutcome write_layers_page(FILE* out, const WriterEntry& writer, OutputDimensions dimensions,
                                 const std::vector<int>& slots, const LayerTracer& trace, PathList no_layers);
