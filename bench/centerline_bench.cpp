// Centre-line tracing of one image, stage by stage: decode and preparation
// as the converter runs them, the hand-off raster read, then each step of
// the centre-line tracing (best of REPEATS runs), and the strokes written as
// JSON for the accuracy benchmark to read: pixel coordinates, y upward,
// curves sampled finely.
//
// usage: centerline_bench IMAGE [REPEATS] [--json FILE] [--save-prepared FILE] [--max-stroke-width PX] [--stroke-tolerance PX]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "centerline/centerline_trace.h"
#include "imaging/image.h"
#include "trace/bitmap.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "centerline_bench: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_point(FILE* out, double x, double y, bool first) {
  std::fprintf(out, "%s[%.4f, %.4f]", first ? "" : ", ", x, y);
}

// Every stroke as a polyline: lines as they are, curves in 32 pieces.
void write_json(const std::string& path, const potrace_bitmap_t& bitmap, const TracedLayer& layer) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) fail("cannot write " + path);
  std::fprintf(out, "{\"width\": %d, \"height\": %d, \"strokes\": [\n", bitmap.w, bitmap.h);
  for (std::size_t s = 0; s < layer.strokes.size(); ++s) {
    const Stroke& stroke = layer.strokes[s];
    std::fprintf(out, "%s{\"width\": %.4f, \"closed\": %s, \"nodes\": %zu, \"points\": [", s ? ",\n" : "",
                 stroke.width, stroke.closed ? "true" : "false", stroke.segments.size() + 1);
    potrace_dpoint_t p = stroke.start;
    write_point(out, p.x, p.y, true);
    for (const StrokeSegment& segment : stroke.segments) {
      if (segment.kind == StrokeSegmentKind::kLine) {
        write_point(out, segment.end.x, segment.end.y, false);
      } else {
        for (int k = 1; k <= 32; ++k) {
          const double t = k / 32.0, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          write_point(out, a * p.x + b * segment.c1.x + c * segment.c2.x + d * segment.end.x,
                      a * p.y + b * segment.c1.y + c * segment.c2.y + d * segment.end.y, false);
        }
      }
      p = segment.end;
    }
    std::fputs("]}", out);
  }
  std::fprintf(out, "\n], \"regions\": %ld}\n", layer.count_paths());
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  std::vector<std::string> positional;
  std::string json_path;
  std::string prepared_path;
  CenterlineSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json" && i + 1 < argc) {
      json_path = argv[++i];
    } else if (arg == "--save-prepared" && i + 1 < argc) {
      prepared_path = argv[++i];
    } else if (arg == "--max-stroke-width" && i + 1 < argc) {
      settings.max_stroke_width = std::atof(argv[++i]);
    } else if (arg == "--stroke-tolerance" && i + 1 < argc) {
      settings.stroke_tolerance = std::atof(argv[++i]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) fail("usage: centerline_bench IMAGE [REPEATS] [--json FILE] [--save-prepared FILE] [--max-stroke-width PX] [--stroke-tolerance PX]");
  const int repeats = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 1;

  Image image;
  std::string error;
  auto start = Clock::now();
  if (!load_prepared(positional[0], 0, image, &error)) fail(positional[0] + ": " + error);
  const double prepare_ms = ms_since(start);
  const std::string raster =
      prepared_path.empty() ? "/tmp/centerline_bench-" + std::to_string(getpid()) + ".bmp" : prepared_path;
  if (!save_prepared_raster(image, 0, raster, &error)) fail(error);
  image.Destroy();
  start = Clock::now();
  FILE* in = std::fopen(raster.c_str(), "rb");
  BitmapPtr bitmap;
  const int code = in ? read_raster(in, 0.5, &bitmap) : -1;
  if (in) std::fclose(in);
  if (prepared_path.empty()) unlink(raster.c_str());
  if (code < 0 || !bitmap) fail("cannot read the prepared raster back");
  const double read_ms = ms_since(start);

  PotraceParamPtr params(potrace_param_default());
  CenterlineTimings best;
  double best_total = 1e300;
  TracedLayer layer;
  for (int r = 0; r < repeats; ++r) {
    TracedLayer traced;
    CenterlineTimings timings;
    start = Clock::now();
    if (!trace_centerline(*bitmap, settings, *params, &traced, &timings)) fail("tracing failed");
    const double total = ms_since(start);
    if (total < best_total) {
      best_total = total;
      best = timings;
    }
    layer = std::move(traced);
  }
  long nodes = 0;
  for (const Stroke& s : layer.strokes) nodes += static_cast<long>(s.segments.size()) + 1;
  std::printf("image %s: %d x %d\n", positional[0].c_str(), bitmap->w, bitmap->h);
  std::printf("  decode + prepare %9.1f ms\n  raster read      %9.1f ms\n", prepare_ms, read_ms);
  std::printf("  cleaning         %9.1f ms\n  distances        %9.1f ms\n  thinning         %9.1f ms\n",
              best.cleaning, best.distances, best.thinning);
  std::printf("  graph            %9.1f ms\n  strokes          %9.1f ms\n  regions          %9.1f ms\n",
              best.graph, best.strokes, best.regions);
  std::printf("  centre-line total%9.1f ms (best of %d)\n", best_total, repeats);
  std::printf("  %zu strokes, %ld nodes, %ld region outlines\n", layer.strokes.size(), nodes, layer.count_paths());
  if (!json_path.empty()) write_json(json_path, *bitmap, layer);
  return 0;
}
