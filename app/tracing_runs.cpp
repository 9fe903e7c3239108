#include "app/tracing_runs.h"

#include <array>
#include <vector>

#include "app/conversion.h"
#include "centerline/centerline_run.h"
#include "planar/planar_run.h"
#include "planar/transparency_edge.h"
#include "trace/color_layer_run.h"
#include "trace/index_plane.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/stacked_layer_run.h"
#include "trace/stacked_layers.h"
#include "trace/tracing_run.h"

namespace {

bool is_black_and_white(const VectorFileJob& job) { return job.color_mode == 0; }

// Fitted palettes and stacked drawings read the raster into one index per
// pixel; the standard palettes' separate layers keep their own run.
bool reads_index_plane(const VectorFileJob& job) {
  return job.color_mode == kColorModeFitted || resolved_layer_style(job.color_mode, job.layers) == LayerStyle::kStacked;
}

bool draws_earlier_stacked(const VectorFileJob& job) { return draws_earlier_stacked_layers(job.layers, job.knobs.trace); }

bool is_planar(const VectorFileJob& job) { return resolved_layer_style(job.color_mode, job.layers) == LayerStyle::kPlanar; }

bool any_job(const VectorFileJob&) { return true; }

bool traces_centre_lines(const VectorFileJob& job) { return job.knobs.trace == TraceStyle::kCenterline; }

bool traces_black_and_white_centre_lines(const VectorFileJob& job) {
  return traces_centre_lines(job) && is_black_and_white(job);
}

CenterlineSettings centerline_settings(const VectorFileJob& job) {
  CenterlineSettings settings;
  settings.max_stroke_width = job.knobs.max_stroke_width;
  settings.stroke_tolerance = job.knobs.stroke_tolerance;
  settings.turd_size = job.knobs.turd_size;
  return settings;
}

TracingOutcome run_black_and_white_centre_lines(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_centerline(out, in, *job.writer, centerline_settings(job));
}

// Every colour's lines in that colour, whatever the layer style: lines
// painted over the lines of other colours would repeat them.
TracingOutcome run_colour_centre_lines(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_centerline_layers(out, in, *job.writer, centerline_settings(job));
}

TracingOutcome run_black_and_white(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_tracing(out, in, *job.writer);
}

TracingOutcome run_separate_layers(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_color_layers(out, in, *job.writer);
}

using IndexPageFunction = TracingOutcome (*)(FILE* out, const IndexPlane& plane, const std::array<int, 256>& colors,
                                             const VectorFileJob& job);

// Each hand-off raster of the stream read once into one index per pixel,
// each index with its colour from the raster's own palette, and drawn as
// one page by `draw_page`. One page per raster; a writer of one page takes
// the first.
TracingOutcome run_index_pages(FILE* out, FILE* in, const VectorFileJob& job, IndexPageFunction draw_page) {
  TracingOutcome total;
  for (;;) {
    IndexPlane plane;
    BitmapPtr bitmap;
    const int code = read_raster_indexes(in, render_settings.black_level, &plane, &bitmap);
    if (code == kReadNothing && total.pages > 0) return total;
    if (code != kReadComplete || !plane.pixels) {
      total.failed = true;
      total.reason = code != kReadComplete ? read_failure_text(code) : "cannot read " + job.raster_path + " again";
      return total;
    }
    std::array<int, 256> colors{};
    for (int i = 0; i < plane.palette_entries; ++i)
      colors[static_cast<size_t>(i)] = static_cast<int>(plane.palette[static_cast<size_t>(i)] & 0xffffff);
    const TracingOutcome page = draw_page(out, plane, colors, job);
    if (!add_page(&total, page) || !job.writer->multi_page) return total;
  }
}

// Every pixel in one region, every index a layer in index order.
TracingOutcome draw_planar_layers(FILE* out, const IndexPlane& plane, const std::array<int, 256>& colors,
                                  const VectorFileJob& job) {
  const PlanarRaster raster{plane.pixels.get(), plane.width, plane.height, colors, plane.transparent_index};
  return run_planar_layers(out, raster, *job.writer);
}

// Layers painted from light to dark: stacked, or each its own pixels only.
// A fitted palette's default drawing of an icon whose transparency has a
// long edge (planar/transparency_edge.h) is a planar map instead: stacked
// layers are traced each on its own, and where a lighter one follows the
// edge for a while and then turns in under a darker one, its smoothed
// outline bridges the notches of the edge by up to a pixel, while a planar
// map fits the edge once, kept to its pixels.
TracingOutcome draw_index_layers(FILE* out, const IndexPlane& plane, const std::array<int, 256>& colors,
                                 const VectorFileJob& job) {
  if (job.color_mode == kColorModeFitted && job.layers == LayerStyle::kModeDefault &&
      has_long_transparency_edge(plane.pixels.get(), plane.width, plane.height, plane.transparent_index))
    return draw_planar_layers(out, plane, colors, job);
  const bool stacked = resolved_layer_style(job.color_mode, job.layers) == LayerStyle::kStacked;
  const IndexRaster view{plane.pixels.get(), plane.width, plane.height};
  // Transparent pixels are in no layer, so no layer reaches under them.
  IndexCounts painted = plane.counts;
  if (plane.transparent_index >= 0) painted[static_cast<size_t>(plane.transparent_index)] = 0;
  const std::vector<int> order = light_to_dark_order(painted, colors, job.color_mode == 1 ? 0xffffff : -1);
  return run_stacked_layers(out, view, colors, order, stacked ? kStackedReach : 0, *job.writer);
}

TracingOutcome run_index_layers(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_index_pages(out, in, job, draw_index_layers);
}

TracingOutcome run_planar(FILE* out, FILE* in, const VectorFileJob& job) {
  return run_index_pages(out, in, job, draw_planar_layers);
}

}  // namespace

const TracingRunEntry tracing_runs[] = {
    {"black and white centre lines", traces_black_and_white_centre_lines, run_black_and_white_centre_lines, {true, false}},
    {"colour centre lines", traces_centre_lines, run_colour_centre_lines, {true, false}},
    {"black and white", is_black_and_white, run_black_and_white, {false, false}},
    {"planar layers", is_planar, run_planar, {true, true}},
    {"stacked layers by name", draws_earlier_stacked, run_index_layers, {false, false}},
    {"index layers", reads_index_plane, run_index_layers, {true, true}},
    {"separate layers", any_job, run_separate_layers, {false, false}},
    {nullptr, nullptr, nullptr, {}},
};

const TracingRunEntry& choose_tracing_run(const VectorFileJob& job) {
  const TracingRunEntry* entry = tracing_runs;
  while (entry[1].name && !entry->accepts(job)) ++entry;
  return *entry;
}
