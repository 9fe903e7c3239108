/*
 * Runs the colour layers the plain way. For each index from 0 to 254 it rewinds the input, reads a
 * bitmap of that index's pixels and traces it on this thread. The index-0 result, or failing that
 * the first later layer with outlines, becomes the head list passed to the writer's page call.
 * Every other non-empty layer waits in the shared layer table under its own index for the writer
 * to draw. A read, trace or page failure returns a reason without a page, and a guard empties the
 * table on every return.
 */
#include "color_layer_reference.h"

#include <utility>

#include "trace/bitmap.h"
#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

// The loop stops before 255, so index 255 never becomes a layer.
constexpr int kTracedIndexes = 255;

// Releasing in a destructor empties the table on every return, early failures included, so the
// next run starts from an empty table.
struct LayerTableRelease {
  ~LayerTableRelease() { layer_table.release(); }
};

}  // namespace

TracingOutcome run_color_layers_reference(FILE* out, FILE* in, const WriterEntry& writer) {
  TracingOutcome outcome;
  const RenderSettings& settings = render_settings;
  last_writer_error.clear();

  // The index-0 result stays alive while the page is written even when a
  // later layer takes over as the head list.
  TracedLayer index_zero;
  TracedLayer later_head;
  const TracedLayer* head = &index_zero;
  OutputDimensions dimensions;
  // Clears anything a previous run left in the table before the first store.
  layer_table.release();
  const LayerTableRelease release_at_end;

  for (int index = 0; index < kTracedIndexes; ++index) {
    PaletteSelection selection{index, layer_palette_color(index)};
    if (std::fseek(in, 0, SEEK_SET) != 0) {
      outcome.failed = true;
      outcome.reason = "the raster cannot be read again from its start";
      return outcome;
    }
    BitmapPtr bitmap;
    const int code = read_raster(in, settings.black_level, &bitmap, &selection);
    // Every pass reads the same file, so a raster that cannot be read fully
    // for one index cannot give a complete drawing.
    if (code != kReadComplete) {
      // If the very first read fails, the reason is returned but failed stays false; once index 0
      // has been read, a later read failure marks the run failed.
      outcome.failed = index > 0;
      outcome.reason = read_failure_text(code);
      return outcome;
    }
    if (settings.invert_input) invert_bitmap(bitmap.get());

    TracedLayer layer;
    layer.state.reset(potrace_trace(settings.trace_params, bitmap.get()));
    if (!layer.state || layer.state->status != POTRACE_STATUS_OK) {
      outcome.failed = true;
      outcome.reason = "tracing failed";
      return outcome;
    }
    layer.layer_color = selection.layer_color;

    // Index 0 is kept even when empty and fixes the pixel size; a later layer takes over only
    // while the head is still empty, e.g. blocks {3, 7, 3} put index 3 at the head and index 7 in
    // slot 7.
    if (index == 0) {
      dimensions.pixel_width = bitmap->w;
      dimensions.pixel_height = bitmap->h;
      index_zero = std::move(layer);
    } else if (!layer.empty()) {
      if (head->empty()) {
        later_head = std::move(layer);
        head = &later_head;
      } else {
        layer_table.store(index, std::move(layer));
      }
    }
  }

  const PathList head_list = head->paths();
  compute_output_dimensions(dimensions, head_list);
  if (writer.page(out, head_list, dimensions) != 0) {
    outcome.failed = true;
    // The writer's own error text is preferred over the generic reason.
    outcome.reason = last_writer_error.empty() ? "the writer failed" : last_writer_error;
    return outcome;
  }
  outcome.pages = 1;
  return outcome;
}
