#include "trace/stacked_layer_run.h"

#include <algorithm>
#include <numeric>

#include "trace/layer_stream.h"
#include "trace/layer_table.h"
#include "trace/path_list.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

TracingOutcome run_stacked_layers(FILE* out, const IndexRaster& raster, const std::array<int, 256>& colors,
                                  const std::vector<int>& order, int reach, const WriterEntry& writer) {
  last_writer_error.clear();
  layer_table.release();

  // Each layer's bitmap lives only for its trace, and each layer takes the
  // slot of its paint position, so the outcome does not depend on the
  // threads.
  std::vector<int> positions(std::min<size_t>(order.size(), LayerTable::kSlots));
  std::iota(positions.begin(), positions.end(), 0);
  const LayerRanks ranks = ranks_of(order);
  const potrace_param_t* params = render_settings.trace_params;
  const LayerTracer trace = [&](std::size_t position, TracedLayer* layer) {
    const int p = static_cast<int>(position);
    const BitmapPtr bitmap = layer_bitmap(raster, ranks, p, p == 0 && reach > 0 ? kEveryLaterPixel : reach);
    if (!bitmap) return false;
    layer->state.reset(potrace_trace(params, bitmap.get()));
    layer->layer_color = colors[static_cast<std::size_t>(order[position])];
    return true;
  };
  OutputDimensions dimensions;
  dimensions.pixel_width = raster.width;
  dimensions.pixel_height = raster.height;
  return write_layers_page(out, writer, dimensions, positions, trace, PathList{});
}
