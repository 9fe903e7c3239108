#include "planar/planar_run.h"

#include "planar/transparency_edge.h"
#include "trace/layer_table.h"
#include "trace/output_dimensions.h"
#include "trace/path_list.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

namespace {

struct LayerTableRelease {
  ~LayerTableRelease() { layer_table.release(); }
};

}  // namespace

TracingOutcome run_planar_layers(FILE* out, const PlanarRaster& raster, const WriterEntry& writer) {
  last_writer_error.clear();
  layer_table.release();
  const LayerTableRelease release_at_end;

  const potrace_param_t& params = *render_settings.trace_params;
  PlanarSettings settings;
  settings.merge_area = params.turdsize;
  // Classes are values, not colours: none lies between two others.
  settings.sharpen_soft_edges = !render_settings.class_values;
  settings.backdrop = render_settings.planar_backdrop;
  settings.pixel_edges_along_transparency = !render_settings.class_values;
  settings.fit.alpha_max = params.alphamax;
  settings.fit.optimize_curves = params.opticurve != 0;
  settings.fit.opt_tolerance = params.opttolerance;
  if (render_settings.straight_lines) {
    // GIS layers promise boundaries within a pixel of the pixel edges; a
    // drawing in curves keeps its smoother, lighter fit. In straight lines
    // the optimal polygon, straightened, takes fewer lines nearer the
    // pixels than straightened curves, which round each corner in many.
    settings.fit.straight_tolerance = render_settings.flatten_tolerance;
    settings.pixel_distance = 1.0;
    settings.fit.thinning_limit = settings.pixel_distance;
    settings.first_level = FitLevel::kPolygon;
  }
  // An icon whose transparency has a long edge is drawn in steps of a
  // pixel: curves fitted to those steps round off pixels that are there, and
  // the optimal polygon with a corner at every vertex keeps nearer them in
  // fewer points.
  const bool long_transparency_edge =
      settings.pixel_edges_along_transparency &&
      has_long_transparency_edge(raster.pixels, raster.width, raster.height, raster.transparent_index);
  if (long_transparency_edge && settings.first_level < FitLevel::kPolygon) settings.first_level = FitLevel::kPolygon;
  PlanarDrawing drawing;
  if (!draw_planar_map(raster, settings, &drawing)) {
    TracingOutcome outcome;
    outcome.failed = true;
    outcome.reason = read_failure_text(kReadOutOfMemory);
    return outcome;
  }

  // Along a long edge of transparency a renderer's coverage decides which
  // pixels show, and a half-pixel grid would move lines across the centres
  // of the pixels beside them: such pictures keep the finer grid the other
  // writers use.
  if (long_transparency_edge) render_settings.half_pixel_svg = false;

  // Classes tile the raster themselves: a backdrop under them would be a
  // feature overlapping every other.
  const PathList* head = render_settings.class_values ? nullptr : drawing.backdrop();
  for (int index = 0; index < LayerTable::kSlots; ++index) {
    const PathList* list = drawing.list(index);
    if (!list) continue;
    if (head) {
      layer_table.show(index, *list);
    } else {
      head = list;
    }
  }
  OutputDimensions dimensions;
  dimensions.pixel_width = raster.width;
  dimensions.pixel_height = raster.height;
  TracingOutcome page = write_one_page(out, writer, head ? *head : PathList{}, dimensions);
  page.layers = drawing.layers();
  page.paths = drawing.paths();
  return page;
}
