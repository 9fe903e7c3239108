// Centre-line tracing of one image, stage by stage: decode and preparation
// as the converter runs them, the hand-off raster read, then each step of
// the centre-line tracing (best of REPEATS runs), and the strokes written as
// JSON for the accuracy benchmark to read: pixel coordinates, y upward,
// curves sampled finely. With --colors, the image is reduced as that colour
// mode reduces it and every layer but the page's is traced on this thread,
// the steps summed over the layers (processor time of one core).
//
// usage: centerline_bench IMAGE [REPEATS] [--colors 16|256|auto] [--json FILE] [--save-prepared FILE]
//        [--max-stroke-width PX] [--stroke-tolerance PX]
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
#include "trace/index_plane.h"
#include "trace/path_list.h"
#include "trace/raster_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// Prints the reason and exits with status 1 without unwinding.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "centerline_bench: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each point after the first is preceded by a comma; coordinates have four decimals.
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
    // nodes is the start point plus one end per segment: 3 segments give 4 nodes.
    std::fprintf(out, "%s{\"width\": %.4f, \"closed\": %s, \"nodes\": %zu, \"points\": [", s ? ",\n" : "",
                 stroke.width, stroke.closed ? "true" : "false", stroke.segments.size() + 1);
    potrace_dpoint_t p = stroke.start;
    write_point(out, p.x, p.y, true);
    for (const StrokeSegment& segment : stroke.segments) {
      if (segment.kind == StrokeSegmentKind::kLine) {
        write_point(out, segment.end.x, segment.end.y, false);
      } else {
        // A cubic Bezier sampled at t = k/32 from k = 1, because t = 0 is the point already
        // written. a to d are the Bernstein weights; at t = 0.5 they are 0.125, 0.375, 0.375 and
        // 0.125.
        for (int k = 1; k <= 32; ++k) {
          const double t = k / 32.0, u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          write_point(out, a * p.x + b * segment.c1.x + c * segment.c2.x + d * segment.end.x,
                      a * p.y + b * segment.c1.y + c * segment.c2.y + d * segment.end.y, false);
        }
      }
      // Each segment starts where the previous one ended.
      p = segment.end;
    }
    std::fputs("]}", out);
  }
  std::fprintf(out, "\n], \"regions\": %ld}\n", layer.count_paths());
  std::fclose(out);
}

void add_timings(CenterlineTimings& sum, const CenterlineTimings& t) {
  sum.cleaning += t.cleaning;
  sum.distances += t.distances;
  sum.thinning += t.thinning;
  sum.graph += t.graph;
  sum.strokes += t.strokes;
  sum.regions += t.regions;
}

void print_steps(const CenterlineTimings& t) {
  std::printf("  cleaning         %9.1f ms\n  distances        %9.1f ms\n  thinning         %9.1f ms\n",
              t.cleaning, t.distances, t.thinning);
  std::printf("  graph            %9.1f ms\n  strokes          %9.1f ms\n  regions          %9.1f ms\n",
              t.graph, t.strokes, t.regions);
}

// Every colour of the plane but the page's (the one with the most pixels)
// traced in turn, largest first, as the converter's colour run traces them.
void bench_layers(const IndexPlane& plane, const CenterlineSettings& settings, const potrace_param_t& params,
                  int repeats) {
  // The page is the index with the most pixels; the strict comparison keeps the lowest index on a
  // tie.
  int page = 0;
  for (int index = 1; index < 256; ++index) {
    if (plane.counts[static_cast<std::size_t>(index)] > plane.counts[static_cast<std::size_t>(page)]) page = index;
  }
  std::vector<int> indexes;
  // The page and every index with no pixels are left out.
  for (int index = 0; index < 256; ++index) {
    if (index != page && plane.counts[static_cast<std::size_t>(index)] > 0) indexes.push_back(index);
  }
  // Largest first; the stable sort keeps equal counts in ascending index order.
  std::stable_sort(indexes.begin(), indexes.end(), [&](int a, int b) {
    return plane.counts[static_cast<std::size_t>(a)] > plane.counts[static_cast<std::size_t>(b)];
  });
  CenterlineTimings best;
  double best_bitmaps = 0;
  // Large enough that the first run always becomes the best.
  double best_total = 1e300;
  double largest_layer = 0;
  std::size_t strokes = 0;
  long regions = 0;
  // The run with the smallest total wall time is kept whole: its step sums, bitmap time and
  // slowest layer. Strokes and regions are reset each run, so the printed counts come from the
  // last run.
  for (int r = 0; r < repeats; ++r) {
    CenterlineTimings sum;
    double bitmaps = 0;
    double largest = 0;
    strokes = 0;
    regions = 0;
    const auto run_start = Clock::now();
    for (const int index : indexes) {
      auto start = Clock::now();
      BitmapPtr bitmap = index_bitmap(plane, index);
      // A null layer bitmap is taken as an allocation failure.
      if (!bitmap) fail("out of memory");
      bitmaps += ms_since(start);
      start = Clock::now();
      TracedLayer traced;
      CenterlineTimings timings;
      if (!trace_centerline(*bitmap, settings, params, &traced, &timings)) fail("tracing failed");
      // The slowest layer's trace alone, bitmap building not included.
      largest = std::max(largest, ms_since(start));
      add_timings(sum, timings);
      strokes += traced.strokes.size();
      regions += traced.count_paths();
    }
    const double total = ms_since(run_start);
    if (total < best_total) {
      best_total = total;
      best = sum;
      best_bitmaps = bitmaps;
      largest_layer = largest;
    }
  }
  std::printf("  %zu layers\n  layer bitmaps    %9.1f ms\n", indexes.size(), best_bitmaps);
  print_steps(best);
  std::printf("  layers total     %9.1f ms (best of %d; largest layer %.1f ms)\n", best_total, repeats, largest_layer);
  std::printf("  %zu strokes, %ld region outlines\n", strokes, regions);
}

}  // namespace

int main(int argc, char** argv) {
  // A "C" numeric locale so that atof reads, and printf writes, a point as the decimal mark, as
  // the JSON needs.
  std::setlocale(LC_NUMERIC, "C");
  std::vector<std::string> positional;
  std::string json_path;
  std::string prepared_path;
  CenterlineSettings settings;
  int color_mode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--colors" && i + 1 < argc) {
      const std::string mode = argv[++i];
      // Mode 256 maps to 1, 16 to 2 and auto to kColorModeFitted; anything else fails.
      color_mode = mode == "256" ? 1 : mode == "16" ? 2 : mode == "auto" ? kColorModeFitted : -1;
      if (color_mode < 0) fail("--colors takes 16, 256 or auto");
    } else if (arg == "--json" && i + 1 < argc) {
      json_path = argv[++i];
    } else if (arg == "--save-prepared" && i + 1 < argc) {
      prepared_path = argv[++i];
    } else if (arg == "--max-stroke-width" && i + 1 < argc) {
      settings.max_stroke_width = std::atof(argv[++i]);
    } else if (arg == "--stroke-tolerance" && i + 1 < argc) {
      settings.stroke_tolerance = std::atof(argv[++i]);
    } else {
      // Any other argument, including an option given last without its value, counts as
      // positional.
      positional.push_back(arg);
    }
  }
  if (positional.empty())
    fail("usage: centerline_bench IMAGE [REPEATS] [--colors 16|256|auto] [--json FILE] [--save-prepared FILE] "
         "[--max-stroke-width PX] [--stroke-tolerance PX]");
  // REPEATS is at least 1: a missing, zero or non-numeric value gives one run. Positionals past
  // the second are ignored.
  const int repeats = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 1;

  Image image;
  std::string error;
  auto start = Clock::now();
  if (!load_prepared(positional[0], color_mode, image, &error)) fail(positional[0] + ": " + error);
  const double prepare_ms = ms_since(start);
  // The hand-off raster goes to a per-process temporary file, removed after reading, unless
  // --save-prepared names one to keep.
  const std::string raster =
      prepared_path.empty() ? "/tmp/centerline_bench-" + std::to_string(getpid()) + ".bmp" : prepared_path;
  if (!save_prepared_raster(image, color_mode, raster, &error)) fail(error);
  // The decoded image is freed; from here only the raster read back is used.
  image.Destroy();
  start = Clock::now();
  FILE* in = std::fopen(raster.c_str(), "rb");
  BitmapPtr bitmap;
  IndexPlane plane;
  // Colour modes read the raster into a plane of palette indexes, other modes into one bitmap; a
  // file that cannot be opened gives -1.
  const int code = !in ? -1 : color_mode ? read_raster_indexes(in, 0.5, &plane, &bitmap) : read_raster(in, 0.5, &bitmap);
  if (in) std::fclose(in);
  // The temporary file is removed whether or not the read succeeded.
  if (prepared_path.empty()) unlink(raster.c_str());
  if (code < 0 || (!bitmap && !plane.pixels)) fail("cannot read the prepared raster back");
  const double read_ms = ms_since(start);

  PotraceParamPtr params(potrace_param_default());
  // The colour path ends here, so --json is only written for a single bitmap.
  if (plane.pixels) {
    std::printf("image %s: %d x %d\n", positional[0].c_str(), plane.width, plane.height);
    std::printf("  decode + prepare %9.1f ms\n  raster read      %9.1f ms\n", prepare_ms, read_ms);
    bench_layers(plane, settings, *params, repeats);
    return 0;
  }
  CenterlineTimings best;
  double best_total = 1e300;
  TracedLayer layer;
  // Each repeat traces anew; timings come from the fastest run, while the strokes kept for the
  // counts and the JSON come from the last one.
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
  // Nodes are counted as the JSON counts them: start point plus one per segment.
  for (const Stroke& s : layer.strokes) nodes += static_cast<long>(s.segments.size()) + 1;
  std::printf("image %s: %d x %d\n", positional[0].c_str(), bitmap->w, bitmap->h);
  std::printf("  decode + prepare %9.1f ms\n  raster read      %9.1f ms\n", prepare_ms, read_ms);
  print_steps(best);
  std::printf("  centre-line total%9.1f ms (best of %d)\n", best_total, repeats);
  std::printf("  %zu strokes, %ld nodes, %ld region outlines\n", layer.strokes.size(), nodes, layer.count_paths());
  if (!json_path.empty()) write_json(json_path, *bitmap, layer);
  return 0;
}
