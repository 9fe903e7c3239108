// Times (best of several runs) each writer on the path lists of one page:
// the page is prepared and traced once, as a conversion in the given mode
// traces it, and every writer then writes the same layers into a stream that
// only counts the bytes. Prints per writer its processor time (a writer runs
// on one thread, so the figure holds on a busy machine too), paths per
// second and megabytes per second: what writing costs beyond the tracing.
//
// usage: writer_speed_bench IMAGE MODE [REPEATS] [WRITER...]
//        MODE: bw, 16 or 256; WRITER: registry names [svg pdf eps dxf geojson]
#include <algorithm>
#include <ctime>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "imaging/image.h"
#include "trace/bitmap.h"
#include "trace/index_plane.h"
#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/render_settings.h"
#include "trace/writer_entry.h"
#include "writers/writer_registry.h"

namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "writer_speed_bench: %s\n", what.c_str());
  std::exit(1);
}

// A stream that counts what is written to it and keeps nothing.
ssize_t count_bytes(void* cookie, const char*, size_t size) {
  *static_cast<long*>(cookie) += static_cast<long>(size);
  return static_cast<ssize_t>(size);
}

FILE* counting_stream(long* bytes) {
  cookie_io_functions_t functions{};
  functions.write = count_bytes;
  return fopencookie(bytes, "w", functions);
}

// The layers of the page: the head list apart, every other in its slot.
struct TracedPage {
  std::vector<TracedLayer> layers;  // in slot order, empty ones dropped
  std::vector<int> slots;
  int width = 0;
  int height = 0;
  long paths = 0;
};

TracedPage trace_page(const std::string& input, int color_mode) {
  Image image;
  std::string error;
  if (!load_prepared(input, color_mode, image, &error)) fail(input + ": " + error);
  const std::string raster = "/tmp/writer_speed_bench-" + std::to_string(getpid()) + ".bmp";
  if (!save_prepared_raster(image, color_mode, raster, &error)) fail(error);
  FILE* in = std::fopen(raster.c_str(), "rb");
  if (!in) fail("cannot read " + raster);
  PotraceParamPtr params(potrace_param_default());
  TracedPage page;
  const auto keep = [&](BitmapPtr bitmap, int slot, int color) {
    TracedLayer layer;
    layer.state.reset(potrace_trace(params.get(), bitmap.get()));
    if (!layer.state || layer.state->status != POTRACE_STATUS_OK) fail("trace");
    layer.layer_color = color;
    if (!layer.keep_outlines_only()) fail("out of memory");
    if (layer.empty()) return;
    page.paths += layer.count_paths();
    page.layers.push_back(std::move(layer));
    page.slots.push_back(slot);
  };
  if (color_mode == 0) {
    BitmapPtr bitmap;
    if (read_raster(in, 0.5, &bitmap) != 0) fail("read");
    page.width = bitmap->w;
    page.height = bitmap->h;
    keep(std::move(bitmap), 0, 0x000000);
  } else {
    IndexPlane plane;
    BitmapPtr unused;
    if (read_raster_indexes(in, 0.5, &plane, &unused) != 0 || !plane.pixels) fail("read");
    page.width = plane.width;
    page.height = plane.height;
    for (int index = 0; index < 255; ++index) {
      if (plane.counts[static_cast<size_t>(index)] == 0) continue;
      keep(index_bitmap(plane, index), index, static_cast<int>(plane.palette[static_cast<size_t>(index)]));
    }
  }
  std::fclose(in);
  std::remove(raster.c_str());
  if (page.layers.empty()) fail("nothing traced");
  return page;
}

struct WriterRun {
  double ms = 1e300;
  long bytes = 0;
};

// One document of the page by `writer`, as a conversion writes it.
WriterRun write_page(const WriterEntry& writer, const TracedPage& page, int color_mode, int repeats) {
  WriterRun best;
  for (int i = 0; i < repeats; ++i) {
    reset_render_settings();
    render_settings.writer = &writer;
    render_settings.color_mode = color_mode;
    layer_table.release();
    for (size_t k = 1; k < page.layers.size(); ++k) layer_table.show(page.slots[k], page.layers[k].paths());
    OutputDimensions dimensions;
    dimensions.pixel_width = page.width;
    dimensions.pixel_height = page.height;
    long bytes = 0;
    FILE* out = counting_stream(&bytes);
    const double start = thread_cpu_ms();
    compute_output_dimensions(dimensions, page.layers[0].first());
    if ((writer.init && writer.init(out) != 0) || writer.page(out, page.layers[0].paths(), dimensions) != 0 ||
        (writer.term && writer.term(out) != 0))
      fail(std::string(writer.name) + " failed");
    std::fflush(out);
    const double ms = thread_cpu_ms() - start;
    std::fclose(out);
    if (ms < best.ms) best = {ms, bytes};
  }
  layer_table.release();
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 3) fail("usage: writer_speed_bench IMAGE bw|16|256 [REPEATS] [WRITER...]");
  const std::string mode = argv[2];
  const int color_mode = mode == "256" ? 1 : mode == "16" ? 2 : mode == "bw" ? 0 : -1;
  if (color_mode < 0) fail("MODE is bw, 16 or 256");
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<std::string> names(argv + std::min(argc, 4), argv + argc);
  if (names.empty()) names = {"svg", "pdf", "eps", "dxf", "geojson"};

  const TracedPage page = trace_page(argv[1], color_mode);
  std::printf("input %s, -c %s: %zu layers, %ld paths, best of %d\n\n", argv[1], mode.c_str(), page.layers.size(),
              page.paths, repeats);
  std::printf("%-10s %10s %10s %14s %10s\n", "writer", "cpu ms", "MB", "paths/s", "MB/s");
  for (const std::string& name : names) {
    const WriterEntry* writer = nullptr;
    if (lookup_writer(name.c_str(), &writer) != 0) fail("no writer " + name);
    const WriterRun run = write_page(*writer, page, color_mode, repeats);
    const double seconds = run.ms / 1000;
    std::printf("%-10s %10.1f %10.2f %14.0f %10.1f\n", name.c_str(), run.ms, run.bytes / 1e6, page.paths / seconds,
                run.bytes / 1e6 / seconds);
  }
  return 0;
}
