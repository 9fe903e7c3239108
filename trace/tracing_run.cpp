#include "trace/tracing_run.h"

#include "trace/bitmap.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"
#include "trace/render_settings.h"
#include "trace/writer_error.h"

TracingOutcome write_one_page(FILE* out, const WriterEntry& writer, const PathList& head_list,
                              OutputDimensions dimensions) {
  TracingOutcome outcome;
  compute_output_dimensions(dimensions, head_list);
  if (writer.page(out, head_list, dimensions) != 0) {
    outcome.failed = true;
    outcome.reason = last_writer_error.empty() ? "the writer failed" : last_writer_error;
    return outcome;
  }
  outcome.pages = 1;
  return outcome;
}

bool add_page(TracingOutcome* run, const TracingOutcome& page) {
  run->pages += page.pages;
  run->paths += page.paths;
  run->layers += page.layers;
  if (!page.failed && page.pages > 0) return true;
  run->failed = page.failed;
  run->reason = page.reason;
  return false;
}

TracingOutcome run_tracing(FILE* out, FILE* in, const WriterEntry& writer) {
  TracingOutcome outcome;
  const RenderSettings& settings = render_settings;
  last_writer_error.clear();
  for (;;) {
    BitmapPtr bitmap;
    const int code = read_raster(in, settings.black_level, &bitmap);
    if (code < 0) {
      if (outcome.pages == 0) outcome.reason = read_failure_text(code);
      return outcome;
    }
    const bool ended_early = code == 1;
    if (settings.invert_input) invert_bitmap(bitmap.get());

    TracedLayer traced;
    traced.state.reset(potrace_trace(settings.trace_params, bitmap.get()));
    if (!traced.state || traced.state->status != POTRACE_STATUS_OK) {
      outcome.failed = true;
      outcome.reason = "tracing failed";
      return outcome;
    }

    OutputDimensions dimensions;
    dimensions.pixel_width = bitmap->w;
    dimensions.pixel_height = bitmap->h;
    bitmap.reset();
    compute_output_dimensions(dimensions, traced.paths());

    if (writer.page(out, traced.paths(), dimensions) != 0) {
      outcome.failed = true;
      outcome.reason = last_writer_error.empty() ? "the writer failed" : last_writer_error;
      return outcome;
    }
    ++outcome.pages;
    outcome.paths += traced.count_paths();
    if (!traced.empty()) ++outcome.layers;
    if (ended_early || !writer.multi_page) return outcome;
  }
}
