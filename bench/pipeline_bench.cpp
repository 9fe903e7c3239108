// Times (best of several runs) each stage of one conversion of a large scan and the whole
// conversion, and measures the conversion's peak memory in a child process.
//
// usage: pipeline_bench IMAGE [REPEATS]
//
// The stages are those of the command-line converter: decode, black-and-white
// preparation (alone, and as the converter runs it, alongside the decode),
// hand-off BMP save, BMP read, trace, then geometry plus each writer. The
// whole conversion is compared with decode + trace, the part that any
// converter on this tracing library pays.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "cli/allocator_settings.h"
#include "imaging/image.h"
#include "prep/adaptive_threshold.h"
#include "trace/bitmap.h"
#include "trace/output_geometry.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"
#include "trace/render_settings.h"
#include "writers/writer_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double best_ms(int repeats, const std::function<void()>& setup, const std::function<void()>& stage) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    setup();
    const auto start = Clock::now();
    stage();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The fastest run: whatever else the machine does only adds time.
  return *std::min_element(times.begin(), times.end());
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "pipeline_bench: %s\n", what.c_str());
  std::exit(1);
}

// One whole conversion to SVG, as a worker of the converter does it.
int convert_once(const std::string& image_path, const std::string& output_path) {
  Image image;
  std::string error;
  VectorFileJob job;
  lookup_writer("svg", &job.writer);
  job.raster_path = "/tmp/pipeline_bench-" + std::to_string(getpid()) + ".bmp";
  job.output_path = output_path;
  bool ok = load_prepared(image_path, 0, image, &error) && save_prepared_raster(image, 0, job.raster_path, &error);
  image.Destroy();
  ok = ok && write_vector_file(job, &error);
  unlink(job.raster_path.c_str());
  return ok ? 0 : 1;
}

// Peak resident memory of a fresh process that runs one whole conversion,
// in MiB. The kernel carries a child's peak across exec, so this runs before
// the benchmark holds any large image.
double conversion_peak_mib(const std::string& image_path, const std::string& output_path) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "pipeline_bench", "--convert-once", image_path.c_str(), output_path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the measured conversion failed");
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  // Measured with the allocator settings the converter runs with.
  restart_with_allocator_settings(argv);
  std::setlocale(LC_NUMERIC, "C");
  if (argc == 4 && std::string(argv[1]) == "--convert-once") return convert_once(argv[2], argv[3]);
  if (argc < 2) fail("usage: pipeline_bench IMAGE [REPEATS]");
  const std::string input = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string raster_path = "/tmp/pipeline_bench.bmp";
  const std::string output_base = "/tmp/pipeline_bench";

  const double peak = conversion_peak_mib(input, output_base + ".svg");
  Image original;
  if (!original.Load(input)) fail(input + ": " + original.GetLastError());
  const double decoded_mib = 3.0 * original.GetWidth() * original.GetHeight() / (1024 * 1024);
  std::printf("input %s: %u x %u, 24-bit image %.1f MiB\n\n", input.c_str(), original.GetWidth(),
              original.GetHeight(), decoded_mib);

  Image image;
  const double decode = best_ms(repeats, [] {}, [&] {
    if (!image.Load(input)) fail("decode");
  });
  const double prepare = best_ms(repeats, [&] { image = original; }, [&] {
    if (!AdaptiveThreshold(image, 0, 64, nullptr, 0, 0.5f)) fail("prepare");
  });
  const double decode_prepare = best_ms(repeats, [] {}, [&] {
    std::string error;
    if (!load_prepared(input, 0, image, &error)) fail("decode while preparing: " + error);
  });
  const double save = best_ms(repeats, [] {}, [&] {
    if (!image.Save(raster_path)) fail("save");
  });
  BitmapPtr bitmap;
  const double read = best_ms(repeats, [&] { bitmap.reset(); }, [&] {
    FILE* in = std::fopen(raster_path.c_str(), "rb");
    if (!in || read_raster(in, 0.5, &bitmap) != 0) fail("read");
    std::fclose(in);
  });
  PotraceParamPtr params(potrace_param_default());
  TracedLayer traced;
  const double trace = best_ms(repeats, [&] { traced = TracedLayer{}; }, [&] {
    traced.state.reset(potrace_trace(params.get(), bitmap.get()));
    if (!traced.state || traced.state->status != POTRACE_STATUS_OK) fail("trace");
  });
  int paths = 0;
  for (const potrace_path_t* p = traced.state->plist; p; p = p->next) ++paths;

  std::printf("%-26s %10s\n", "stage", "best ms");
  std::printf("%-26s %10.1f\n", "decode", decode);
  std::printf("%-26s %10.1f\n", "prepare (adaptive)", prepare);
  std::printf("%-26s %10.1f   (the preparation alongside the decode)\n", "decode + prepare", decode_prepare);
  std::printf("%-26s %10.1f\n", "save hand-off BMP", save);
  std::printf("%-26s %10.1f\n", "read hand-off BMP", read);
  std::printf("%-26s %10.1f   (%d paths)\n", "trace", trace, paths);

  double svg_total = 0;
  for (const char* name : {"svg", "dxf", "eps"}) {
    const WriterEntry* writer = nullptr;
    lookup_writer(name, &writer);
    const std::string output = output_base + writer->extension;
    const double write = best_ms(repeats, [] { reset_render_settings(); }, [&] {
      render_settings.writer = writer;
      OutputDimensions dimensions;
      dimensions.pixel_width = bitmap->w;
      dimensions.pixel_height = bitmap->h;
      compute_output_dimensions(dimensions, traced.paths());
      FILE* out = std::fopen(output.c_str(), "wb");
      if (!out || writer->page(out, traced.paths(), dimensions) != 0) fail(std::string("write ") + name);
      std::fclose(out);
    });
    std::printf("%-26s %10.1f   (%.1f%% of the trace)\n", (std::string("geometry + ") + name).c_str(), write,
                100 * write / trace);
    if (std::string(name) == "svg") svg_total = write;
    unlink(output.c_str());
  }

  const WriterEntry* svg = nullptr;
  lookup_writer("svg", &svg);
  const double whole = best_ms(repeats, [&] { image = Image{}; }, [&] {
    std::string error;
    VectorFileJob job;
    job.writer = svg;
    job.raster_path = raster_path;
    job.output_path = output_base + ".svg";
    if (!load_prepared(input, 0, image, &error) || !save_prepared_raster(image, 0, raster_path, &error) ||
        !write_vector_file(job, &error))
      fail("whole conversion: " + error);
  });
  const double stages = decode_prepare + save + read + trace + svg_total;
  std::printf("\n%-26s %10.1f   (sum of stages %.1f)\n", "whole conversion to SVG", whole, stages);
  std::printf("%-26s %10.2f   (target at most 1.3)\n", "whole / (decode + trace)", whole / (decode + trace));

  std::printf("%-26s %10.1f MiB = %.2f x the 24-bit image (target at most 2.5)\n", "peak memory", peak,
              peak / decoded_mib);
  unlink(raster_path.c_str());
  unlink((output_base + ".svg").c_str());
  return 0;
}
