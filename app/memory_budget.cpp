#include "app/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// What a conversion needs per pixel besides its decoded image, by colour
// mode, layer style and trace style: the larger of preparing the raster and
// tracing it. Measured as the peak resident size (/usr/bin/time -v) over A4
// pages at 300 dpi (a noisy scan, coloured text, a JPEG line drawing), the
// scan at 600 dpi, and a blank 16384 x 16384 page, with the colour layers
// drawn as they are traced; the largest figure of each row (the whole
// process over its pixels), rounded up. Tracing dominates on real pages:
// its working data grows with the outlines a page holds, which a noisy scan
// has most of. Planar layers and centre lines: the same A4 pages (the noisy
// scan, a realistic page, coloured text, a JPEG drawing) and classified
// rasters of 16 and 100 million pixels (bench/make-classified-rasters.py,
// ragged and smooth). Retune here when a stage changes.
struct ModeCost {
  int color_mode;
  LayerStyle layers;  // kSeparate for black and white and for centre lines, which have no layer styles
  TraceStyle trace;
  uint64_t bytes_per_pixel;
};
constexpr ModeCost kModeCosts[] = {
    {0, LayerStyle::kSeparate, TraceStyle::kOutline, 8},                  // scan: 7 at 300 dpi, 4 at 600 dpi
    {1, LayerStyle::kSeparate, TraceStyle::kOutline, 24},                 // scan: 20 at 300 dpi, 17 at 600 dpi
    {1, LayerStyle::kStacked, TraceStyle::kOutline, 24},                  // scan: 20 at 300 dpi, 17 at 600 dpi
    {1, LayerStyle::kPlanar, TraceStyle::kOutline, 34},                   // scan: 34, pages 18 to 27, rasters 18
    {2, LayerStyle::kSeparate, TraceStyle::kOutline, 70},                 // scan: 66 at 300 dpi, 39 at 600 dpi
    {2, LayerStyle::kStacked, TraceStyle::kOutline, 45},                  // scan: 41 at 300 dpi, 26 at 600 dpi
    {2, LayerStyle::kPlanar, TraceStyle::kOutline, 36},                   // scan: 35, pages 16 to 20, rasters 16
    {kColorModeFitted, LayerStyle::kSeparate, TraceStyle::kOutline, 28},  // scan: 25 at 300 dpi, 23 at 600 dpi
    {kColorModeFitted, LayerStyle::kStacked, TraceStyle::kOutline, 25},   // scan: 22 at 300 dpi, 20 at 600 dpi
    {kColorModeFitted, LayerStyle::kPlanar, TraceStyle::kOutline, 34},    // scan: 34, pages 17 to 28
    {kColorModeClasses, LayerStyle::kPlanar, TraceStyle::kOutline, 20},   // rasters: 18 at 16 Mpx, 15 at 100 Mpx
    // Centre lines with each layer's grids cut to its ink: the scan, the
    // realistic page, coloured text, the JPEG drawing and an A4 plan of
    // anti-aliased line art on uneven paper (bench/make-line-art.py --a4).
    {0, LayerStyle::kSeparate, TraceStyle::kCenterline, 10},              // scan: 9.4, pages 4.9 to 7.7
    {1, LayerStyle::kSeparate, TraceStyle::kCenterline, 29},              // plan: 28.6, pages 16.6 to 22.3
    {2, LayerStyle::kSeparate, TraceStyle::kCenterline, 32},              // scan: 31.2, pages 8.9 to 28.0
    {kColorModeFitted, LayerStyle::kSeparate, TraceStyle::kCenterline, 31},  // plan: 30.0, pages 12.7 to 23.9
};
// The program, its libraries and its fixed buffers.
constexpr uint64_t kProgramBytes = uint64_t{48} << 20;
constexpr uint64_t kFallbackBudget = uint64_t{4} << 30;

// The layer style that decides the cost: black and white and centre lines
// have none.
LayerStyle costed_style(int color_mode, LayerStyle layers, TraceStyle trace) {
  if (color_mode == 0 || trace == TraceStyle::kCenterline) return LayerStyle::kSeparate;
  return resolved_layer_style(color_mode, layers);
}

uint64_t bytes_per_pixel(int color_mode, LayerStyle layers, TraceStyle trace) {
  const LayerStyle style = costed_style(color_mode, layers, trace);
  uint64_t largest = 0;
  for (const ModeCost& cost : kModeCosts) {
    if (cost.color_mode == color_mode && cost.layers == style && cost.trace == trace) return cost.bytes_per_pixel;
    largest = std::max(largest, cost.bytes_per_pixel);
  }
  return largest;
}

std::string mode_text(int color_mode, LayerStyle layers, TraceStyle trace) {
  static const char* const kModes[] = {"bw", "256", "16", "auto", "classes"};
  static const char* const kStyles[] = {"", "separate", "stacked", "planar"};
  std::string text = std::string("-c ") + kModes[std::clamp(color_mode, 0, 4)];
  const LayerStyle style = costed_style(color_mode, layers, trace);
  if (color_mode != 0 && trace == TraceStyle::kOutline &&
      style != resolved_layer_style(color_mode, LayerStyle::kModeDefault)) {
    text += std::string(" --layers ") + kStyles[static_cast<int>(style)];
  }
  if (trace == TraceStyle::kCenterline) text += " --trace centerline";
  return text;
}

}  // namespace

uint64_t default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return kFallbackBudget;
  return std::min(static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 2, kMemoryBudgetCap);
}

uint64_t estimated_peak(uint64_t pixels, int decoded_bpp, int color_mode, LayerStyle layers, TraceStyle trace) {
  const uint64_t decoded = (pixels * static_cast<uint64_t>(decoded_bpp) + 7) / 8;
  return kProgramBytes + decoded + pixels * bytes_per_pixel(color_mode, layers, trace);
}

bool parse_memory_size(std::string_view text, uint64_t* bytes) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end == text.data()) return false;
  const std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  static constexpr std::string_view kUnits = "KMGT";
  double scale = 1;
  if (!unit.empty()) {
    const size_t power = unit.size() == 1 ? kUnits.find(unit[0]) : std::string_view::npos;
    if (power == std::string_view::npos) return false;
    scale = std::ldexp(1.0, 10 * static_cast<int>(power + 1));
  }
  const double size = value * scale;
  // At least 1M, and within 2^60 so that sums of sizes cannot overflow.
  if (!(size >= std::ldexp(1.0, 20)) || size > std::ldexp(1.0, 60)) return false;
  *bytes = static_cast<uint64_t>(size);
  return true;
}

std::string memory_size_text(uint64_t bytes) {
  constexpr uint64_t kMega = uint64_t{1} << 20;
  constexpr uint64_t kGiga = uint64_t{1} << 30;
  if (bytes < kGiga) return std::to_string((bytes + kMega - 1) / kMega) + "M";
  // Sizes stay below 2^60 (the largest the converter reads), so ten times
  // one fits.
  const uint64_t tenths = (bytes * 10 + kGiga - 1) / kGiga;
  if (tenths % 10 == 0) return std::to_string(tenths / 10) + "G";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "G";
}

MemoryGate::MemoryGate(uint64_t budget, int color_mode, LayerStyle layers, TraceStyle trace)
    : check_([budget, color_mode, layers, trace](uint32_t width, uint32_t height, int bpp) {
        const uint64_t need = estimated_peak(uint64_t{width} * height, bpp, color_mode, layers, trace);
        if (need <= budget) return std::string();
        const std::string amount = memory_size_text(need);
        return "needs about " + amount + " of memory (" + std::to_string(width) + " x " + std::to_string(height) +
               " pixels, " + mode_text(color_mode, layers, trace) + "), more than the " + memory_size_text(budget) +
               " allowed; --max-memory " + amount + " allows it";
      }) {}
