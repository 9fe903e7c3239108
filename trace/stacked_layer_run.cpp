#include "trace/stacked_layer_run.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

struct LayerTableRelease {
  ~LayerTableRelease() { layer_table.release(); }
};

// Each layer's bitmap is built and traced by whichever thread takes its
// position next; the bitmap lives only for its trace, the result stays in
// its position's place, so the outcome does not depend on the threads.
void trace_positions(const IndexRaster& raster, const LayerRanks& ranks, int reach, std::vector<TracedLayer>& layers,
                     const potrace_param_t* params) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t position = next++; position < layers.size(); position = next++) {
      const BitmapPtr bitmap = layer_bitmap(raster, ranks, static_cast<int>(position), position == 0 && reach > 0 ? kEveryLaterPixel : reach);
      if (!bitmap) continue;
      layers[position].state.reset(potrace_trace(params, bitmap.get()));
    }
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (size_t i = 1; i < std::min(cores, layers.size()); ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TracingOutcome run_stacked_layers(FILE* out, const IndexRaster& raster, const std::array<int, 256>& colors,
                                  const std::vector<int>& order, int reach, const WriterEntry& writer) {
  TracingOutcome outcome;
  last_writer_error.clear();
  layer_table.release();
  const LayerTableRelease release_at_end;

  std::vector<TracedLayer> layers(std::min<size_t>(order.size(), LayerTable::kSlots));
  trace_positions(raster, ranks_of(order), reach, layers, render_settings.trace_params);

  TracedLayer* head = nullptr;
  TracedLayer no_layers;
  for (size_t position = 0; position < layers.size(); ++position) {
    TracedLayer& layer = layers[position];
    if (!layer.state || layer.state->status != POTRACE_STATUS_OK) {
      outcome.failed = true;
      outcome.reason = "tracing failed";
      return outcome;
    }
    layer.layer_color = colors[order[position]];
    if (layer.empty()) continue;
    ++outcome.layers;
    outcome.paths += layer.count_paths();
    if (!head) {
      head = &layer;
    } else {
      layer_table.store(static_cast<int>(position), std::move(layer));
    }
  }
  if (!head) head = &no_layers;

  OutputDimensions dimensions;
  dimensions.pixel_width = raster.width;
  dimensions.pixel_height = raster.height;
  TracingOutcome page = write_one_page(out, writer, head->paths(), dimensions);
  page.layers = outcome.layers;
  page.paths = outcome.paths;
  return page;
}
