#include "trace/color_layer_run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "trace/bitmap.h"
#include "trace/index_plane.h"
#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

ColorLayerProgress color_layer_progress;

namespace {

constexpr int kTracedIndexes = 255;

struct LayerTableRelease {
  ~LayerTableRelease() { layer_table.release(); }
};

// One layer's trace as a worker leaves it. The worker owns the bitmap it
// builds; the result is read on the calling thread once every worker is
// done.
struct LayerTrace {
  TracedLayer layer;
  bool traced = false;          // false: the index had no pixels and was not traced
  bool out_of_memory = false;   // its bitmap could not be built
};

// The colour a layer carries: the raster's palette entry when a pixel uses
// the index and the palette has the entry, else the preset from the layer
// palette.
int layer_color_of(const IndexPlane& plane, int index) {
  if (plane.counts[static_cast<std::size_t>(index)] > 0 && index < plane.palette_entries)
    return static_cast<int>(plane.palette[static_cast<std::size_t>(index)]);
  return layer_palette_color(index);
}

void trace_one(const IndexPlane& plane, int index, const RenderSettings& settings, LayerTrace* trace) {
  trace->traced = true;
  BitmapPtr bitmap = index_bitmap(plane, index);
  if (!bitmap) {
    trace->out_of_memory = true;
    return;
  }
  if (settings.invert_input) invert_bitmap(bitmap.get());
  trace->layer.state.reset(potrace_trace(settings.trace_params, bitmap.get()));
  trace->layer.layer_color = layer_color_of(plane, index);
}

// Traces the layers of `indexes` on every core, each worker taking the next
// index from the list (largest layers first, so that no long trace starts
// last). The tracing parameters are only read.
void trace_layers(const IndexPlane& plane, const std::vector<int>& indexes, const RenderSettings& settings,
                  std::array<LayerTrace, kTracedIndexes>& traces) {
  std::atomic<std::size_t> next{0};
  color_layer_progress.traced = 0;
  color_layer_progress.total = static_cast<int>(indexes.size());
  const auto work = [&] {
    for (std::size_t i = next++; i < indexes.size(); i = next++) {
      trace_one(plane, indexes[i], settings, &traces[static_cast<std::size_t>(indexes[i])]);
      ++color_layer_progress.traced;
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min(cores, indexes.size()) - (indexes.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started and this one share the work
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

// The indexes whose bitmaps have pixels, largest first; index 0 always,
// since its trace decides whether there is a page at all. With inverted
// input every index has pixels. The transparent index is no layer.
std::vector<int> indexes_to_trace(const IndexPlane& plane, bool inverted) {
  std::vector<int> indexes;
  for (int index = 0; index < kTracedIndexes; ++index) {
    if (index == plane.transparent_index) continue;
    if (index == 0 || inverted || plane.counts[static_cast<std::size_t>(index)] > 0) indexes.push_back(index);
  }
  std::stable_sort(indexes.begin(), indexes.end(), [&](int a, int b) {
    return plane.counts[static_cast<std::size_t>(a)] > plane.counts[static_cast<std::size_t>(b)];
  });
  return indexes;
}

// A raster that selects no index (PNM, and BMP encodings other than
// uncompressed 2 to 8 bits) gives every index the same bitmap: one trace
// stands for all of them, shown in each slot in the index's preset colour.
TracingOutcome run_unselected(FILE* out, const WriterEntry& writer, BitmapPtr bitmap) {
  const RenderSettings& settings = render_settings;
  if (settings.invert_input) invert_bitmap(bitmap.get());
  TracedLayer head;
  head.state.reset(potrace_trace(settings.trace_params, bitmap.get()));
  if (!head.state || head.state->status != POTRACE_STATUS_OK) {
    TracingOutcome outcome;
    outcome.failed = true;
    outcome.reason = "tracing failed";
    return outcome;
  }
  head.layer_color = layer_palette_color(0);
  if (!head.empty()) {
    for (int index = 1; index < kTracedIndexes; ++index)
      layer_table.show(index, PathList{head.state->plist, layer_palette_color(index)});
  }
  OutputDimensions dimensions;
  dimensions.pixel_width = bitmap->w;
  dimensions.pixel_height = bitmap->h;
  bitmap.reset();
  TracingOutcome outcome = write_one_page(out, writer, head.paths(), dimensions);
  if (!head.empty()) {
    outcome.layers = kTracedIndexes;
    outcome.paths = kTracedIndexes * head.count_paths();
  }
  return outcome;
}

// One page from the index plane of a raster: the layers of the indexes
// that occur traced on every core, then placed as the passes would.
TracingOutcome run_selected(FILE* out, const WriterEntry& writer, IndexPlane plane) {
  TracingOutcome outcome;
  const RenderSettings& settings = render_settings;
  std::array<LayerTrace, kTracedIndexes> traces;
  trace_layers(plane, indexes_to_trace(plane, settings.invert_input != 0), settings, traces);

  // The layers take their places in index order, as the traces of one pass
  // per index would give them.
  TracedLayer* head = &traces[0].layer;
  int layers = 0;
  long paths = 0;
  for (int index = 0; index < kTracedIndexes; ++index) {
    LayerTrace& trace = traces[static_cast<std::size_t>(index)];
    if (!trace.traced) continue;
    if (trace.out_of_memory) {
      outcome.failed = index > 0;
      outcome.reason = read_failure_text(kReadOutOfMemory);
      return outcome;
    }
    if (!trace.layer.state || trace.layer.state->status != POTRACE_STATUS_OK) {
      outcome.failed = true;
      outcome.reason = "tracing failed";
      return outcome;
    }
    if (trace.layer.empty()) continue;
    ++layers;
    paths += trace.layer.count_paths();
    if (index == 0) continue;
    if (head->empty()) {
      head = &trace.layer;
    } else {
      layer_table.store(index, std::move(trace.layer));
    }
  }

  OutputDimensions dimensions;
  dimensions.pixel_width = plane.width;
  dimensions.pixel_height = plane.height;
  plane = IndexPlane{};
  TracingOutcome page = write_one_page(out, writer, head->paths(), dimensions);
  page.layers = layers;
  page.paths = paths;
  return page;
}

}  // namespace

TracingOutcome run_color_layers(FILE* out, FILE* in, const WriterEntry& writer) {
  TracingOutcome total;
  const RenderSettings& settings = render_settings;
  last_writer_error.clear();
  const LayerTableRelease release_at_end;

  if (std::fseek(in, 0, SEEK_SET) != 0) {
    total.failed = true;
    total.reason = "the raster cannot be read again from its start";
    return total;
  }
  // One page per raster of the stream; a writer of one page takes the first.
  for (;;) {
    layer_table.release();
    color_layer_progress.total = 0;
    color_layer_progress.traced = 0;
    IndexPlane plane;
    BitmapPtr bitmap;
    const int code = read_raster_indexes(in, settings.black_level, &plane, &bitmap);
    // A raster that is not read completely gives no page: a drawing without
    // some of its layers would be incomplete. After a page, the end of the
    // stream ends the run.
    if (code != kReadComplete) {
      if (total.pages > 0 && code == kReadNothing) return total;
      total.failed = total.pages > 0;
      total.reason = read_failure_text(code);
      return total;
    }
    const TracingOutcome page = plane.pixels ? run_selected(out, writer, std::move(plane))
                                             : run_unselected(out, writer, std::move(bitmap));
    if (!add_page(&total, page) || !writer.multi_page) return total;
  }
}
