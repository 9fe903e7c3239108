/*
 * Runs centre-line tracing over the rasters read from a stream and writes each as one page through
 * the given writer. run_centerline reads black-and-white rasters and traces each into a single
 * layer. run_centerline_layers reads index planes, traces every colour except the page's on
 * several threads, and keeps all drawn layers but the first in the shared layer table;
 * write_one_page then draws the first. Both runs clear last_writer_error first and read
 * black_level, invert_input and trace_params from render_settings. Both loop until the stream
 * ends, a page fails, or the writer holds only one page.
 */
#include "centerline/centerline_run.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "trace/bitmap.h"
#include "trace/color_layer_run.h"
#include "trace/index_plane.h"
#include "trace/layer_table.h"
#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

// Bounds the palette index loops and sizes the per-index layer array.
constexpr int kIndexes = 256;

// Held by run_centerline_layers so that every return, early failures included, leaves the layer
// table empty.
struct LayerTableRelease {
  ~LayerTableRelease() { layer_table.release(); }
};

enum class LayerResult { kTraced, kOutOfMemory, kFailed };

// Only bad_alloc becomes a result here; any other exception leaves the function. trace_centerline
// returning false gives kFailed.
LayerResult trace_layer(const potrace_bitmap_t& bitmap, const CenterlineSettings& settings, TracedLayer* layer) {
  try {
    return trace_centerline(bitmap, settings, *render_settings.trace_params, layer) ? LayerResult::kTraced
                                                                                    : LayerResult::kFailed;
  } catch (const std::bad_alloc&) {
    return LayerResult::kOutOfMemory;
  }
}

TracingOutcome failure(const std::string& reason) {
  TracingOutcome outcome;
  outcome.failed = true;
  outcome.reason = reason;
  return outcome;
}

// Out of memory reuses the reader's wording for that status; any other failure is reported as
// "tracing failed".
std::string reason_of(LayerResult result) {
  return result == LayerResult::kOutOfMemory ? read_failure_text(kReadOutOfMemory) : "tracing failed";
}

// Centre-line strokes count as drawn paths alongside the outline paths of the wide regions.
long drawn_paths(const TracedLayer& layer) { return layer.count_paths() + static_cast<long>(layer.strokes.size()); }

// The result defaults to kTraced so that slots never traced (the page colour and absent indexes)
// pass the check in page_of_plane as empty layers.
struct ColourLayer {
  TracedLayer layer;
  LayerResult result = LayerResult::kTraced;
};

// Traces the listed indexes on every core, each worker taking the next
// index (the list runs largest first, so no long trace starts last).
void trace_indexes(const IndexPlane& plane, const std::vector<int>& indexes, const CenterlineSettings& settings,
                   std::vector<ColourLayer>& layers) {
  // Each post-increment hands out a distinct position, so no index is traced twice; a worker stops
  // once its position passes the end.
  std::atomic<std::size_t> next{0};
  color_layer_progress.traced = 0;
  color_layer_progress.total = static_cast<int>(indexes.size());
  const auto work = [&] {
    for (std::size_t i = next++; i < indexes.size(); i = next++) {
      const int index = indexes[i];
      // Each worker writes only the slot of its own index, so layers needs no lock.
      ColourLayer& slot = layers[static_cast<std::size_t>(index)];
      BitmapPtr bitmap = index_bitmap(plane, index);
      if (!bitmap) {
        slot.result = LayerResult::kOutOfMemory;
      } else {
        if (render_settings.invert_input) invert_bitmap(bitmap.get());
        slot.result = trace_layer(*bitmap, settings, &slot.layer);
      }
      // The colour is set even when tracing failed, and its top byte is masked off.
      slot.layer.layer_color = static_cast<int>(plane.palette[static_cast<std::size_t>(index)] & 0xffffff);
      ++color_layer_progress.traced;
    }
  };
  // hardware_concurrency may report 0, hence the floor of one.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // The calling thread works too, so it needs one helper fewer: with 8 cores and 3 indexes it
  // starts 2 helpers.
  const std::size_t helpers = indexes.empty() ? 0 : std::min(cores, indexes.size()) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);  // before any thread starts, which a throw would leave unjoined
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads started and this one share the work
    }
  }
  // The caller takes indexes like any helper and joins them only after the list is used up.
  work();
  for (std::thread& thread : threads) thread.join();
}

// One page of an index plane: the colours that occur, but the page's.
TracingOutcome page_of_plane(FILE* out, const WriterEntry& writer, IndexPlane plane,
                             const CenterlineSettings& settings) {
  // The page is the index with the most pixels; on a tie the lowest index wins, since only a
  // strictly larger count replaces it.
  int page = 0;
  for (int index = 1; index < kIndexes; ++index) {
    if (plane.counts[static_cast<std::size_t>(index)] > plane.counts[static_cast<std::size_t>(page)]) page = index;
  }
  std::vector<int> indexes;
  for (int index = 0; index < kIndexes; ++index) {
    if (index != page && plane.counts[static_cast<std::size_t>(index)] > 0) indexes.push_back(index);
  }
  // Largest layers first; equal counts keep ascending index order.
  std::stable_sort(indexes.begin(), indexes.end(), [&](int a, int b) {
    return plane.counts[static_cast<std::size_t>(a)] > plane.counts[static_cast<std::size_t>(b)];
  });
  std::vector<ColourLayer> layers(kIndexes);
  trace_indexes(plane, indexes, settings, layers);

  TracedLayer head;
  int slot = 0;
  long paths = 0;
  int drawn = 0;
  // Goes in palette order, and any failed slot fails the page before anything is written. The
  // first non-empty layer is drawn directly; later ones go to table slots 1, 2, … in order.
  for (ColourLayer& colour : layers) {
    if (colour.result != LayerResult::kTraced) return failure(reason_of(colour.result));
    if (colour.layer.empty()) continue;
    ++drawn;
    paths += drawn_paths(colour.layer);
    if (head.empty()) {
      head = std::move(colour.layer);
    } else {
      layer_table.store(++slot, std::move(colour.layer));
    }
  }
  OutputDimensions dimensions;
  dimensions.pixel_width = plane.width;
  dimensions.pixel_height = plane.height;
  // Frees the plane's pixels so they are not held while the page is written.
  plane = IndexPlane{};
  TracingOutcome outcome = write_one_page(out, writer, head.paths(), dimensions);
  outcome.layers = drawn;
  outcome.paths = paths;
  return outcome;
}

// A raster that selects no index holds one colour of ink: one layer.
TracingOutcome page_of_bitmap(FILE* out, const WriterEntry& writer, BitmapPtr bitmap,
                              const CenterlineSettings& settings) {
  if (render_settings.invert_input) invert_bitmap(bitmap.get());
  TracedLayer layer;
  const LayerResult result = trace_layer(*bitmap, settings, &layer);
  if (result != LayerResult::kTraced) return failure(reason_of(result));
  layer.layer_color = layer_palette_color(0);
  OutputDimensions dimensions;
  dimensions.pixel_width = bitmap->w;
  dimensions.pixel_height = bitmap->h;
  // Frees the raster before writing, as page_of_plane does with its plane.
  bitmap.reset();
  TracingOutcome outcome = write_one_page(out, writer, layer.paths(), dimensions);
  outcome.layers = layer.empty() ? 0 : 1;
  outcome.paths = drawn_paths(layer);
  return outcome;
}

}  // namespace

TracingOutcome run_centerline(FILE* out, FILE* in, const WriterEntry& writer, const CenterlineSettings& settings) {
  TracingOutcome outcome;
  last_writer_error.clear();
  for (;;) {
    BitmapPtr bitmap;
    // A negative code ends the run. Before any page, it sets the reason; after one, the pages done
    // are returned.
    const int code = read_raster(in, render_settings.black_level, &bitmap);
    if (code < 0) {
      if (outcome.pages == 0) outcome.reason = read_failure_text(code);
      return outcome;
    }
    // Code 1 marks a raster that ended early: its page is still traced and written, then the run
    // stops.
    const bool ended_early = code == 1;
    if (render_settings.invert_input) invert_bitmap(bitmap.get());
    TracedLayer traced;
    const LayerResult result = trace_layer(*bitmap, settings, &traced);
    if (result != LayerResult::kTraced) {
      const TracingOutcome failed = failure(reason_of(result));
      add_page(&outcome, failed);
      return outcome;
    }
    OutputDimensions dimensions;
    dimensions.pixel_width = bitmap->w;
    dimensions.pixel_height = bitmap->h;
    bitmap.reset();
    TracingOutcome page = write_one_page(out, writer, traced.paths(), dimensions);
    page.paths = drawn_paths(traced);
    page.layers = traced.empty() ? 0 : 1;
    // Stops when add_page rejects the page, after a short raster, or after the first page for a
    // single-page writer.
    if (!add_page(&outcome, page) || ended_early || !writer.multi_page) return outcome;
  }
}

TracingOutcome run_centerline_layers(FILE* out, FILE* in, const WriterEntry& writer,
                                     const CenterlineSettings& settings) {
  TracingOutcome total;
  last_writer_error.clear();
  const LayerTableRelease release_at_end;
  // The raster is read again from its start, so a stream that cannot seek fails here.
  if (std::fseek(in, 0, SEEK_SET) != 0) return failure("the raster cannot be read again from its start");
  for (;;) {
    // Empties the table of the previous page's layers before this one is read.
    layer_table.release();
    color_layer_progress.total = 0;
    color_layer_progress.traced = 0;
    IndexPlane plane;
    BitmapPtr bitmap;
    const int code = read_raster_indexes(in, render_settings.black_level, &plane, &bitmap);
    if (code != kReadComplete) {
      // kReadNothing after a page is the normal end. Any other code sets the reason, and it counts
      // as a failure only once a page was written.
      if (total.pages > 0 && code == kReadNothing) return total;
      total.failed = total.pages > 0;
      total.reason = read_failure_text(code);
      return total;
    }
    // A raster that selects no index comes back without plane pixels and is traced as one bitmap.
    const TracingOutcome page = plane.pixels ? page_of_plane(out, writer, std::move(plane), settings)
                                             : page_of_bitmap(out, writer, std::move(bitmap), settings);
    if (!add_page(&total, page) || !writer.multi_page) return total;
  }
}
