// Times (best of several runs) each stage of a colour conversion of a page
// and the whole conversion in a fresh process, each with its peak memory.
//
// usage: colour_speed_bench IMAGE MODE [REPEATS] [separate|stacked]
//        MODE: 16, 256 or auto[:N]; the layer style defaults as the
//        converter's does (separate for 16 and 256, stacked for auto)
//
// Stages: decode of the input, reduction (onto the standard palette, or a
// fitted one), the curvature filter (256 colours), hand-off BMP save, the
// one read of the hand-off raster into palette indexes, the bitmaps and
// traces of the layers (one after another on one core: their sum is the
// floor any converter on this tracing library pays), the SVG page of those
// layers written alone, the tracing run with its page as the converter runs
// it, and the whole process. Each stage's peak is the process's resident
// memory at its highest during the stage, what earlier stages still hold
// included. Targets: the tracing run within 1.3 x (read + sum of the traces
// / cores + writing); whole process at most 0.8 s for 16 colours and 3 s
// for 256 colours, peak memory at most 300 MB in every mode.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion.h"
#include "cli/allocator_settings.h"
#include "imaging/image.h"
#include "prep/curvature_smooth.h"
#include "prep/decrease_bpp.h"
#include "prep/fitted_palette.h"
#include "trace/bitmap.h"
#include "trace/index_plane.h"
#include "trace/layer_table.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/render_settings.h"
#include "trace/stacked_layers.h"
#include "writers/writer_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident memory is set back to what it holds now, so
// that the next reading is the peak of what follows.
void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

// Processor time of every thread of the process so far.
double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Stage {
  double ms = 1e300;      // best of the repeats
  double cpu_ms = 1e300;  // processor time of all threads, best of the repeats
  double peak_mib = 0;
};

Stage best_of(int repeats, const std::function<void()>& setup, const std::function<void()>& stage) {
  Stage best;
  for (int i = 0; i < repeats; ++i) {
    setup();
    reset_peak_memory();
    const auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    stage();
    best.ms = std::min(best.ms, ms_since(start));
    best.cpu_ms = std::min(best.cpu_ms, process_cpu_ms() - cpu_start);
    best.peak_mib = std::max(best.peak_mib, peak_memory_mib());
  }
  return best;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "colour_speed_bench: %s\n", what.c_str());
  std::exit(1);
}

// One whole conversion by linovra-convert in a fresh process: wall time and
// peak resident memory.
Stage convert_process(const std::string& converter, const std::string& image, const std::string& mode,
                      const std::string& layers, const std::string& folder) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(converter.c_str(), "linovra-convert", "-q", "-j", "1", "-c", mode.c_str(), "--layers", layers.c_str(), "-o",
          folder.c_str(), image.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the converter failed on " + image);
  // The worker is the converter's child, so the peak is that of the
  // children of the measured process.
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const double cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return {ms, cpu_ms, std::max(usage.ru_maxrss, children.ru_maxrss) / 1024.0};
}

void print_stage(const char* name, const Stage& stage, const std::string& note = "") {
  std::printf("%-40s %10.1f %10.1f %10.0f   %s\n", name, stage.ms, stage.cpu_ms, stage.peak_mib, note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  restart_with_allocator_settings(argv);
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 3) fail("usage: colour_speed_bench IMAGE 16|256|auto[:N] [REPEATS] [separate|stacked]");
  const std::string input = argv[1];
  const std::string mode = argv[2];
  int color_mode = 0;
  int fitted_colors = kDefaultFittedColors;
  if (mode == "256") {
    color_mode = 1;
  } else if (mode == "16") {
    color_mode = 2;
  } else if (mode.rfind("auto", 0) == 0) {
    color_mode = kColorModeFitted;
    if (mode.size() > 5) fitted_colors = std::atoi(mode.c_str() + 5);
  } else {
    fail("MODE is 16, 256 or auto[:N]");
  }
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const LayerStyle style = argc > 4 ? (std::strcmp(argv[4], "stacked") == 0 ? LayerStyle::kStacked : LayerStyle::kSeparate)
                                    : resolved_layer_style(color_mode, LayerStyle::kModeDefault);
  const bool stacked = style == LayerStyle::kStacked;
  const std::string layers = stacked ? "stacked" : "separate";
  const std::string converter = PROJECT_BINARY_DIR "/linovra-convert";
  const std::string folder = "/tmp/colour_speed_bench-" + std::to_string(getpid());
  const std::string raster_path = folder + "/hand-off.bmp";
  std::filesystem::create_directories(folder);

  // The whole process first, before this one holds any large image.
  Stage whole;
  for (int i = 0; i < repeats; ++i) {
    const Stage run = convert_process(converter, input, mode, layers, folder);
    whole.ms = std::min(whole.ms, run.ms);
    whole.cpu_ms = std::min(whole.cpu_ms, run.cpu_ms);
    whole.peak_mib = std::max(whole.peak_mib, run.peak_mib);
  }

  Image original;
  if (!original.Load(input)) fail(input + ": " + original.GetLastError());
  Image image;
  const Stage decode = best_of(repeats, [&] { image = Image{}; }, [&] {
    if (!image.Load(input)) fail("decode");
  });
  const Stage reduce = best_of(repeats, [&] { image = original; }, [&] {
    if (color_mode == kColorModeFitted) {
      PaletteFitting fitting;
      fitting.colors = fitted_colors;
      if (!FitPalette(image, fitting)) fail("fitting: " + image.GetLastError());
    } else {
      DecreaseBpp(image, color_mode == 1 ? 8 : 4);
    }
  });
  original = Image{};
  Stage smooth;
  if (color_mode == 1) {
    Image reduced = image;
    smooth = best_of(repeats, [&] { image = reduced; }, [&] {
      if (!CurvatureSmooth(image)) fail("smooth");
    });
  }
  std::string error;
  const Stage save = best_of(repeats, [] {}, [&] {
    if (!save_prepared_raster(image, color_mode, raster_path, &error)) fail("save: " + error);
  });
  image = Image{};
  IndexPlane plane;
  const Stage read = best_of(repeats, [&] { plane = IndexPlane{}; }, [&] {
    FILE* in = std::fopen(raster_path.c_str(), "rb");
    BitmapPtr unused;
    if (!in || read_raster_indexes(in, 0.5, &plane, &unused) != 0 || !plane.pixels) fail("read");
    std::fclose(in);
  });

  // Each layer built and traced on this thread alone, as the run builds
  // it: an index's own pixels, or its stacked shape in paint order.
  std::array<int, 256> colors{};
  for (int i = 0; i < plane.palette_entries; ++i)
    colors[static_cast<size_t>(i)] = static_cast<int>(plane.palette[static_cast<size_t>(i)] & 0xffffff);
  std::vector<int> order;
  if (stacked || color_mode == kColorModeFitted) {
    order = light_to_dark_order(plane.counts, colors, color_mode == 1 ? 0xffffff : -1);
  } else {
    for (int index = 0; index < 255; ++index)
      if (plane.counts[static_cast<size_t>(index)] > 0) order.push_back(index);
  }
  const IndexRaster view{plane.pixels.get(), plane.width, plane.height};
  const LayerRanks ranks = ranks_of(order);
  PotraceParamPtr params(potrace_param_default());
  double build_sum = 0;
  double trace_sum = 0;
  double trace_largest = 0;  // the run waits for its slowest layer
  double build_cpu = 0;       // processor time of the bitmaps
  double trace_cpu = 0;       // and of the traces
  std::vector<TracedLayer> traced(order.size());
  long paths = 0;
  for (size_t position = 0; position < order.size(); ++position) {
    BitmapPtr bitmap;
    const int p = static_cast<int>(position);
    const Stage build = best_of(repeats, [&] { bitmap.reset(); }, [&] {
      bitmap = stacked || color_mode == kColorModeFitted
                   ? layer_bitmap(view, ranks, p, !stacked ? 0 : p == 0 ? kEveryLaterPixel : kStackedReach)
                   : index_bitmap(plane, order[position]);
    });
    build_sum += build.ms;
    TracedLayer& layer = traced[position];
    const Stage trace_stage = best_of(repeats, [&] { layer = TracedLayer{}; }, [&] {
      layer.state.reset(potrace_trace(params.get(), bitmap.get()));
      if (!layer.state || layer.state->status != POTRACE_STATUS_OK) fail("trace");
    });
    const double trace = trace_stage.ms;
    build_cpu += build.cpu_ms;
    trace_cpu += trace_stage.cpu_ms;
    if (!layer.keep_outlines_only()) fail("out of memory");
    layer.layer_color = colors[static_cast<size_t>(order[position])];
    paths += layer.count_paths();
    trace_sum += trace;
    trace_largest = std::max(trace_largest, trace);
  }
  const int width = plane.width;
  const int height = plane.height;
  plane = IndexPlane{};

  // The page of those layers, written alone.
  const WriterEntry* svg = nullptr;
  lookup_writer("svg", &svg);
  const Stage write = best_of(repeats, [] {}, [&] {
    reset_render_settings();
    render_settings.writer = svg;
    render_settings.color_mode = color_mode;
    layer_table.release();
    const TracedLayer* head = nullptr;
    for (size_t position = 0; position < traced.size(); ++position) {
      if (traced[position].empty()) continue;
      if (!head) {
        head = &traced[position];
      } else {
        layer_table.show(static_cast<int>(position), traced[position].paths());
      }
    }
    OutputDimensions dimensions;
    dimensions.pixel_width = width;
    dimensions.pixel_height = height;
    compute_output_dimensions(dimensions, head ? head->first() : nullptr);
    FILE* out = std::fopen((folder + "/layers.svg").c_str(), "wb");
    if (!out || svg->page(out, head ? head->paths() : PathList{}, dimensions) != 0) fail("writing the page");
    std::fclose(out);
    layer_table.release();
  });
  traced.clear();

  VectorFileJob job;
  job.writer = svg;
  job.color_mode = color_mode;
  job.layers = style;
  job.raster_path = raster_path;
  job.output_path = folder + "/out.svg";
  const Stage run = best_of(repeats, [] {}, [&] {
    if (!write_vector_file(job, &error)) fail("tracing run: " + error);
  });

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("input %s, %d x %d, -c %s --layers %s, best of %d, %u cores\n\n", input.c_str(), width, height,
              mode.c_str(), layers.c_str(), repeats, cores);
  std::printf("%-40s %10s %10s %10s\n", "stage", "best ms", "cpu ms", "peak MiB");
  print_stage("decode", decode);
  print_stage(color_mode == kColorModeFitted ? "fit a palette" : "reduce onto the standard palette", reduce);
  if (color_mode == 1) print_stage("curvature filter (80 steps)", smooth);
  print_stage("save hand-off BMP", save);
  print_stage("read hand-off into indexes", read);
  std::printf("%-40s %10.1f %10.1f   (%zu layers, %ld paths)\n", "layer bitmaps, one core", build_sum, build_cpu,
              order.size(), paths);
  std::printf("%-40s %10.1f %10.1f\n", "layer traces, one core (sum)", trace_sum, trace_cpu);
  std::printf("%-40s %10.1f\n", "largest layer's trace", trace_largest);
  print_stage("SVG page of the traced layers", write);
  print_stage("tracing run to SVG", run, "(read, traces on every core, SVG page)");
  print_stage("whole process (linovra-convert -j 1)", whole);
  const double floor = read.ms + (build_sum + trace_sum) / cores + write.ms;
  std::printf("\n%-40s %10.1f\n", "floor: read + traces / cores + writing", floor);
  std::printf("%-40s %10.2f   (target: at most 1.3)\n", "tracing run / floor", run.ms / floor);
  // The same in processor time, which a busy machine disturbs less: what
  // the run spends beyond its parts (waiting threads cost none).
  const double floor_cpu = read.cpu_ms + build_cpu + trace_cpu + write.cpu_ms;
  std::printf("%-40s %10.2f   (processor time, all threads)\n", "tracing run / (read + traces + writing)",
              run.cpu_ms / floor_cpu);
  std::printf("%-40s %10.1f   (target: at most %s)\n", "whole process ms", whole.ms,
              color_mode == 1 ? "3000" : color_mode == 2 ? "800" : "-");
  std::printf("%-40s %10.1f   (target: at most 300 MB = 286 MiB)\n", "whole process peak MiB", whole.peak_mib);
  std::filesystem::remove_all(folder);
  return 0;
}
