// Times (best of several runs) each stage of a colour conversion of an A4
// page and the whole conversion in a fresh process, with its peak memory.
//
// usage: colour_speed_bench IMAGE MODE [REPEATS]      MODE: 16 or 256
//
// Stages: decode of the input, reduction onto the standard palette, the
// curvature filter (256 colours), hand-off BMP save, the one read of the
// hand-off raster into palette indexes, the bitmaps and traces of the
// layers that occur (one after another on one core: their sum is the
// floor any converter on this tracing library pays), the colour-layer run
// with its page as the converter runs it, and the whole process. Targets:
// whole process within 1.5 x (decode + sum of traces) and at most 0.8 s for
// 16 colours, at most 3 s for 256 colours, peak memory at most 300 MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "cli/allocator_settings.h"
#include "imaging/image.h"
#include "prep/curvature_smooth.h"
#include "prep/decrease_bpp.h"
#include "trace/bitmap.h"
#include "trace/index_plane.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "writers/writer_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double best_ms(int repeats, const std::function<void()>& setup, const std::function<void()>& stage) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    setup();
    const auto start = Clock::now();
    stage();
    best = std::min(best, ms_since(start));
  }
  return best;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "colour_speed_bench: %s\n", what.c_str());
  std::exit(1);
}

struct ProcessRun {
  double ms;
  double peak_mib;
};

// One whole conversion by linovra-convert in a fresh process: wall time and
// peak resident memory.
ProcessRun convert_process(const std::string& converter, const std::string& image, const char* mode,
                           const std::string& folder) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(converter.c_str(), "linovra-convert", "-q", "-j", "1", "-c", mode, "-o", folder.c_str(), image.c_str(),
          static_cast<char*>(nullptr));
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
  return {ms, std::max(usage.ru_maxrss, children.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  restart_with_allocator_settings(argv);
  std::setlocale(LC_NUMERIC, "C");
  if (argc < 3) fail("usage: colour_speed_bench IMAGE 16|256 [REPEATS]");
  const std::string input = argv[1];
  const std::string mode = argv[2];
  if (mode != "16" && mode != "256") fail("MODE is 16 or 256");
  const int color_mode = mode == "256" ? 1 : 2;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string converter = PROJECT_BINARY_DIR "/linovra-convert";
  const std::string folder = "/tmp/colour_speed_bench-" + std::to_string(getpid());
  const std::string raster_path = folder + "/hand-off.bmp";
  std::filesystem::create_directories(folder);

  // The whole process first, before this one holds any large image.
  ProcessRun whole{1e300, 0};
  for (int i = 0; i < repeats; ++i) {
    const ProcessRun run = convert_process(converter, input, mode.c_str(), folder);
    whole.ms = std::min(whole.ms, run.ms);
    whole.peak_mib = std::max(whole.peak_mib, run.peak_mib);
  }

  Image original;
  if (!original.Load(input)) fail(input + ": " + original.GetLastError());
  Image image;
  const double decode = best_ms(repeats, [] {}, [&] {
    if (!image.Load(input)) fail("decode");
  });
  const double reduce = best_ms(repeats, [&] { image = original; }, [&] {
    DecreaseBpp(image, color_mode == 1 ? 8 : 4);
  });
  double smooth = 0;
  if (color_mode == 1) {
    Image reduced = image;
    smooth = best_ms(repeats, [&] { image = reduced; }, [&] {
      if (!CurvatureSmooth(image)) fail("smooth");
    });
  }
  std::string error;
  const double save = best_ms(repeats, [] {}, [&] {
    if (!save_prepared_raster(image, color_mode, raster_path, &error)) fail("save: " + error);
  });
  IndexPlane plane;
  const double read = best_ms(repeats, [&] { plane = IndexPlane{}; }, [&] {
    FILE* in = std::fopen(raster_path.c_str(), "rb");
    BitmapPtr unused;
    if (!in || read_raster_indexes(in, 0.5, &plane, &unused) != 0 || !plane.pixels) fail("read");
    std::fclose(in);
  });

  // Each occurring layer (index 255 is never traced) built and traced on
  // this thread alone.
  PotraceParamPtr params(potrace_param_default());
  double build_sum = 0;
  double trace_sum = 0;
  double trace_largest = 0;  // the run waits for its slowest layer
  int layers = 0;
  for (int index = 0; index < 255; ++index) {
    if (plane.counts[static_cast<std::size_t>(index)] == 0) continue;
    ++layers;
    BitmapPtr bitmap;
    build_sum += best_ms(repeats, [&] { bitmap.reset(); }, [&] { bitmap = index_bitmap(plane, index); });
    TracedLayer traced;
    const double trace = best_ms(repeats, [&] { traced = TracedLayer{}; }, [&] {
      traced.state.reset(potrace_trace(params.get(), bitmap.get()));
      if (!traced.state || traced.state->status != POTRACE_STATUS_OK) fail("trace");
    });
    trace_sum += trace;
    trace_largest = std::max(trace_largest, trace);
  }
  plane = IndexPlane{};

  VectorFileJob job;
  lookup_writer("svg", &job.writer);
  job.color_mode = color_mode;
  job.raster_path = raster_path;
  job.output_path = folder + "/out.svg";
  const double run = best_ms(repeats, [] {}, [&] {
    if (!write_vector_file(job, &error)) fail("colour-layer run: " + error);
  });

  std::printf("input %s, %u x %u, -c %s, best of %d\n\n", input.c_str(), original.GetWidth(), original.GetHeight(),
              mode.c_str(), repeats);
  std::printf("%-38s %10s\n", "stage", "best ms");
  std::printf("%-38s %10.1f\n", "decode", decode);
  std::printf("%-38s %10.1f\n", "reduce onto the standard palette", reduce);
  if (color_mode == 1) std::printf("%-38s %10.1f\n", "curvature filter (80 steps)", smooth);
  std::printf("%-38s %10.1f\n", "save hand-off BMP", save);
  std::printf("%-38s %10.1f\n", "read hand-off into indexes", read);
  std::printf("%-38s %10.1f   (%d layers)\n", "layer bitmaps, one core", build_sum, layers);
  std::printf("%-38s %10.1f\n", "layer traces, one core (sum)", trace_sum);
  std::printf("%-38s %10.1f\n", "largest layer's trace", trace_largest);
  std::printf("%-38s %10.1f   (read, traces on every core, SVG page)\n", "colour-layer run to SVG", run);
  std::printf("%-38s %10.1f\n", "whole process (linovra-convert -j 1)", whole.ms);
  const double floor = decode + trace_sum;
  std::printf("\n%-38s %10.1f\n", "floor: decode + sum of traces", floor);
  std::printf("%-38s %10.2f   (target for 16 colours: at most 1.5)\n", "whole / floor", whole.ms / floor);
  std::printf("%-38s %10.1f   (target: at most %s)\n", "whole process ms", whole.ms,
              color_mode == 1 ? "3000" : "800");
  std::printf("%-38s %10.1f   (target: at most 300 MB = 286 MiB)\n", "peak memory MiB", whole.peak_mib);
  std::filesystem::remove_all(folder);
  return 0;
}
