#include "prep/fitted_palette.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "prep/faint_regions.h"
#include "prep/image_replace.h"
#include "prep/row_bands.h"

namespace {

int clamp_to(int v, int size) { return v < 0 ? 0 : (v >= size ? size - 1 : v); }

// Running median of one channel over a sliding window: a histogram of the
// window, the current median m and the number of window values below m.
class RunningMedian {
 public:
  explicit RunningMedian(int window_size) : half_(window_size / 2) {}

  void reset() {
    counts_.fill(0);
    median_ = 0;
    below_ = 0;
  }
  void add(uint8_t v) {
    ++counts_[v];
    if (v < median_) ++below_;
  }
  void remove(uint8_t v) {
    --counts_[v];
    if (v < median_) --below_;
  }
  // The value at rank half_ of the sorted window; m moves only as far as the
  // window changed since the last call.
  uint8_t median() {
    while (below_ > half_) {
      --median_;
      below_ -= counts_[median_];
    }
    while (below_ + counts_[median_] <= half_) {
      below_ += counts_[median_];
      ++median_;
    }
    return static_cast<uint8_t>(median_);
  }

 private:
  std::array<int, 256> counts_{};
  int half_;
  int median_ = 0;
  int below_ = 0;
};

struct LiqAttrFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImageFree {
  void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResultFree {
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// The colours of an image that has at most `limit` of them, in increasing
// 0xRRGGBB order; empty when it has more. Transparent pixels (where
// `transparent` is set, when given) do not count.
std::vector<uint32_t> few_colours(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& transparent,
                                  int limit) {
  std::vector<uint64_t> seen(size_t{1} << 18);
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (!transparent.empty() && transparent[i / 4]) continue;
    const uint32_t c = uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 | rgba[i + 2];
    uint64_t& word = seen[c >> 6];
    const uint64_t bit = uint64_t{1} << (c & 63);
    if (word & bit) continue;
    if (static_cast<int>(colours.size()) == limit) return {};
    word |= bit;
    colours.push_back(c);
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

// Every step-th pixel of every step-th row is sampled when the image has
// more than kSampledPixels pixels.
constexpr size_t kSampledPixels = size_t{1} << 20;

int sample_step(size_t pixels) {
  int step = 1;
  while (pixels / (static_cast<size_t>(step) * step) > kSampledPixels) ++step;
  return step;
}

// A sample a pixel of `alpha` shows over `background`, taken back to the
// pixel's own: the inverse of painting it over, to within a level for the
// alphas of opaque pixels.
uint8_t unpainted(uint8_t shown, uint8_t alpha, uint8_t background) {
  const int own = (255 * shown - background * (255 - alpha) + alpha / 2) / alpha;
  return static_cast<uint8_t>(std::clamp(own, 0, 255));
}

// Reads the image as red, green, blue, 255 per pixel, rows as stored. With
// an alpha plane, marks the transparent pixels in `transparent` and gives
// the others their own colours.
void read_pixels(const Image& image, std::vector<uint8_t>& rgba, std::vector<uint8_t>& transparent) {
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  const RGBQuad& background = image.GetLoadTransparency().background;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    const uint8_t* alpha = image.HasAlpha() ? image.GetAlphaRow(static_cast<uint32_t>(y)) : nullptr;
    for (int x = 0; x < width; ++x) {
      const RGBQuad c = image.GetPixelColor(x, y);
      row[4 * x] = c.red;
      row[4 * x + 1] = c.green;
      row[4 * x + 2] = c.blue;
      row[4 * x + 3] = 255;
      if (!alpha || alpha[x] == 255) continue;
      if (alpha[x] < kOpaqueAlpha) {
        transparent[static_cast<size_t>(y) * width + x] = 1;
        continue;
      }
      row[4 * x] = unpainted(c.red, alpha[x], background.red);
      row[4 * x + 1] = unpainted(c.green, alpha[x], background.green);
      row[4 * x + 2] = unpainted(c.blue, alpha[x], background.blue);
    }
  }
}

// Gives transparent pixels within `passes` pixels of an opaque one the mean
// colour of their coloured neighbours, ring by ring, so that a median window
// around an opaque pixel sees the colours of the shape and not the colours
// hidden under the transparency (often black).
void spread_into_transparent(std::vector<uint8_t>& rgba, const std::vector<uint8_t>& transparent, int width,
                             int height, int passes) {
  std::vector<uint8_t> coloured(transparent.size());
  for (size_t i = 0; i < transparent.size(); ++i) coloured[i] = !transparent[i];
  std::vector<uint8_t> next = coloured;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(y) * width + x;
        if (coloured[at]) continue;
        int sum[3] = {};
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t near = static_cast<size_t>(ny) * width + nx;
            if (!coloured[near]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += rgba[near * 4 + c];
            ++count;
          }
        }
        if (count == 0) continue;
        for (int c = 0; c < 3; ++c) rgba[at * 4 + c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        next[at] = 1;
      }
    }
    coloured = next;
  }
}

// The pixels the quantizer reads, as an image: those at every step-th
// column of every step-th row that are not transparent, in rows of the
// sampled width. When some are transparent the last row is filled up with
// pixels from the start, which weighs nothing in the fit.
struct QuantizerPixels {
  const uint8_t* rgba = nullptr;
  int width = 0;
  int height = 0;
  size_t count = 0;  // the pixels taken, before any filling
  std::vector<uint8_t> storage;
};

bool gather_pixels(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& transparent, int width, int height,
                   int step, QuantizerPixels& pixels) {
  const int sampled_width = (width + step - 1) / step;
  if (step == 1 && transparent.empty()) {
    pixels = {rgba.data(), width, height, static_cast<size_t>(width) * height, {}};
    return true;
  }
  try {
    for (int y = 0; y < height; y += step) {
      for (int x = 0; x < width; x += step) {
        const size_t at = static_cast<size_t>(y) * width + x;
        if (!transparent.empty() && transparent[at]) continue;
        pixels.storage.insert(pixels.storage.end(), rgba.begin() + at * 4, rgba.begin() + at * 4 + 4);
      }
    }
    pixels.count = pixels.storage.size() / 4;
    pixels.width = static_cast<int>(std::min<size_t>(pixels.count, sampled_width));
    pixels.height = static_cast<int>((pixels.count + pixels.width - 1) / pixels.width);
    const size_t filled = static_cast<size_t>(pixels.width) * pixels.height * 4;
    for (size_t i = 0; pixels.storage.size() < filled; i += 4) {
      pixels.storage.insert(pixels.storage.end(), pixels.storage.begin() + i, pixels.storage.begin() + i + 4);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  pixels.rgba = pixels.storage.data();
  return true;
}

}  // namespace

void median_filter_rgba(const uint8_t* in, uint8_t* out, int width, int height, int radius) {
  const auto stride = static_cast<size_t>(width) * 4;
  for_each_row_band(static_cast<uint32_t>(height), static_cast<uint64_t>(width) * (2 * radius + 1),
                    [&](uint32_t first, uint32_t end, uint32_t) {
    const int side = 2 * radius + 1;
    std::array<RunningMedian, 3> medians{RunningMedian(side * side), RunningMedian(side * side),
                                         RunningMedian(side * side)};
    for (auto y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
      for (auto& m : medians) m.reset();
      const auto window = [&](int x, bool add) {
        const int cx = clamp_to(x, width);
        for (int dy = -radius; dy <= radius; ++dy) {
          const uint8_t* p = in + clamp_to(y + dy, height) * stride + static_cast<size_t>(cx) * 4;
          for (int c = 0; c < 3; ++c) add ? medians[c].add(p[c]) : medians[c].remove(p[c]);
        }
      };
      for (int x = -radius; x <= radius; ++x) window(x, true);
      uint8_t* row = out + y * stride;
      const uint8_t* src = in + y * stride;
      for (int x = 0; x < width; ++x) {
        if (x > 0) {
          window(x - radius - 1, false);
          window(x + radius, true);
        }
        for (int c = 0; c < 3; ++c) row[4 * x + c] = medians[c].median();
        row[4 * x + 3] = src[4 * x + 3];
      }
    }
  });
}

void majority_filter(const uint8_t* in, uint8_t* out, int width, int height, int radius, int fixed_index) {
  const auto stride = static_cast<size_t>(width);
  for_each_row_band(static_cast<uint32_t>(height), static_cast<uint64_t>(width) * (2 * radius + 1),
                    [&](uint32_t first, uint32_t end, uint32_t) {
    std::array<int, 256> counts{};
    std::vector<const uint8_t*> rows(2 * radius + 1);
    for (auto y = static_cast<int>(first); y < static_cast<int>(end); ++y) {
      for (int dy = -radius; dy <= radius; ++dy) rows[dy + radius] = in + clamp_to(y + dy, height) * stride;
      counts.fill(0);
      const auto column = [&](int x, int step) {
        const int cx = clamp_to(x, width);
        for (const uint8_t* r : rows) counts[r[cx]] += step;
      };
      for (int x = -radius; x <= radius; ++x) column(x, 1);
      const uint8_t* src = in + y * stride;
      uint8_t* dst = out + y * stride;
      const int window = (2 * radius + 1) * (2 * radius + 1);
      for (int x = 0; x < width; ++x) {
        if (x > 0) {
          column(x - radius - 1, -1);
          column(x + radius, 1);
        }
        // A pixel whose index holds more than half the window keeps it: no
        // other index can count as many.
        if (2 * counts[src[x]] > window || src[x] == fixed_index) {
          dst[x] = src[x];
          continue;
        }
        int best = 256;
        int best_count = 0;
        for (int dx = -radius; dx <= radius; ++dx) {
          const int cx = clamp_to(x + dx, width);
          for (const uint8_t* r : rows) {
            const int v = r[cx];
            if (v == fixed_index) continue;
            if (counts[v] > best_count || (counts[v] == best_count && v < best)) {
              best = v;
              best_count = counts[v];
            }
          }
        }
        dst[x] = counts[src[x]] == best_count ? src[x] : static_cast<uint8_t>(best);
      }
    }
  });
}

bool FitPalette(Image& image, const PaletteFitting& fitting) {
  if (!image.IsValid()) return false;
  if (fitting.colors < kMinFittedColors || fitting.colors > kMaxFittedColors) {
    image.SetLastError("FitPalette: the number of colours must be 2 to 256");
    return false;
  }
  const int width = static_cast<int>(image.GetWidth());
  const int height = static_cast<int>(image.GetHeight());
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  Image fitted;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> indexes;
  // One byte per pixel, set where it is transparent; empty for an image
  // without an alpha plane.
  std::vector<uint8_t> transparent;
  try {
    rgba.resize(pixels * 4);
    indexes.resize(pixels);
    if (image.HasAlpha()) transparent.resize(pixels);
  } catch (const std::bad_alloc&) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  if (!fitted.Create(image.GetWidth(), image.GetHeight(), 8)) {
    image.SetLastError(fitted.GetLastError());
    return false;
  }
  read_pixels(image, rgba, transparent);
  const size_t transparent_count = static_cast<size_t>(std::count(transparent.begin(), transparent.end(), 1));
  if (transparent_count == 0) transparent.clear();
  // With transparent pixels the last index may be needed for them.
  const int colors = transparent.empty() ? fitting.colors : std::min(fitting.colors, kMaxFittedColors - 1);
  // Transparent pixels take the entry after the fitted colours.
  const auto mark_transparent = [&](unsigned fitted_count) {
    if (transparent.empty()) return;
    fitted.SetPaletteColor(fitted_count, kTransparentEntryColor);
    fitted.SetTransparentIndex(static_cast<int>(fitted_count));
    for (size_t i = 0; i < pixels; ++i) {
      if (transparent[i]) indexes[i] = static_cast<uint8_t>(fitted_count);
    }
  };
  // The faint regions merge last, in exact colours too: a flat icon's
  // shades one level apart are as dear to draw as a photograph's blotches.
  const auto store_indexes = [&] {
    if (fitting.faint_error_per_edge > 0) {
      std::array<int, 256> colors{};
      for (uint32_t i = 0; i < fitted.GetNumColors(); ++i) {
        const RGBQuad c = fitted.GetPaletteColor(i);
        colors[i] = c.red << 16 | c.green << 8 | c.blue;
      }
      if (!merge_faint_regions(indexes.data(), width, height, colors, fitting.faint_error_per_edge,
                               fitted.GetTransparentIndex())) {
        image.SetLastError("FitPalette: out of memory");
        return false;
      }
    }
    for (int y = 0; y < height; ++y) {
      std::copy_n(indexes.data() + static_cast<size_t>(y) * width, width, fitted.GetBits(static_cast<uint32_t>(y)));
    }
    take_place(image, std::move(fitted));
    return true;
  };
  // An image of no more colours than asked for (a flat logo, a chart, a
  // drawing already on a palette) keeps them exactly: there is neither
  // noise to smooth nor a speck to merge, and only its faint regions go. So
  // does an image whose pixels are all transparent, with no colour at all.
  std::vector<uint32_t> own;
  try {
    own = few_colours(rgba, transparent, colors);
  } catch (const std::bad_alloc&) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  if (!own.empty() || transparent_count == pixels) {
    for (size_t i = 0; i < own.size(); ++i) {
      fitted.SetPaletteColor(static_cast<uint32_t>(i), RGBQuad{static_cast<uint8_t>(own[i]), static_cast<uint8_t>(own[i] >> 8),
                                                                 static_cast<uint8_t>(own[i] >> 16), 0});
    }
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* p = rgba.data() + 4 * i;
      const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      // Every colour of an opaque pixel is in the list.
      indexes[i] = static_cast<uint8_t>(std::lower_bound(own.begin(), own.end(), c) - own.begin());
    }
    mark_transparent(static_cast<unsigned>(own.size()));
    return store_indexes();
  }
  if (fitting.median_radius > 0) {
    std::vector<uint8_t> smoothed;
    try {
      smoothed.resize(rgba.size());
      if (!transparent.empty()) spread_into_transparent(rgba, transparent, width, height, fitting.median_radius);
    } catch (const std::bad_alloc&) {
      image.SetLastError("FitPalette: out of memory");
      return false;
    }
    median_filter_rgba(rgba.data(), smoothed.data(), width, height, fitting.median_radius);
    rgba.swap(smoothed);
  }

  const std::unique_ptr<liq_attr, LiqAttrFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), colors) != LIQ_OK ||
      liq_set_speed(attr.get(), fitting.quantizer_speed) != LIQ_OK) {
    image.SetLastError("FitPalette: the quantizer cannot start");
    return false;
  }
  // On a large image the palette is fitted to a regular sample of its
  // pixels: the colours a page holds show as well in a million
  // pixels as in all of them, at a fraction of the quantizer's time. The
  // pixels are mapped onto the palette all at once (which refines it), the
  // transparent ones left out of both.
  const int step = sample_step(pixels);
  QuantizerPixels mapped;
  QuantizerPixels sample;
  if (!gather_pixels(rgba, transparent, width, height, 1, mapped) ||
      (step > 1 && !gather_pixels(rgba, transparent, width, height, step, sample))) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  const QuantizerPixels& fitted_pixels = step > 1 ? sample : mapped;
  const std::unique_ptr<liq_image, LiqImageFree> input(
      liq_image_create_rgba(attr.get(), mapped.rgba, mapped.width, mapped.height, 0));
  const std::unique_ptr<liq_image, LiqImageFree> fitted_on(
      step > 1 ? liq_image_create_rgba(attr.get(), fitted_pixels.rgba, fitted_pixels.width, fitted_pixels.height, 0)
               : nullptr);
  liq_result* raw_result = nullptr;
  if (!input || (step > 1 && !fitted_on) ||
      liq_image_quantize(step > 1 ? fitted_on.get() : input.get(), attr.get(), &raw_result) != LIQ_OK) {
    image.SetLastError("FitPalette: no palette could be fitted");
    return false;
  }
  const std::unique_ptr<liq_result, LiqResultFree> result(raw_result);
  std::vector<uint8_t> mapped_indexes;
  try {
    if (!transparent.empty()) mapped_indexes.resize(static_cast<size_t>(mapped.width) * mapped.height);
  } catch (const std::bad_alloc&) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  std::vector<uint8_t>& remapped = transparent.empty() ? indexes : mapped_indexes;
  if (liq_set_dithering_level(result.get(), 0.0f) != LIQ_OK ||
      liq_write_remapped_image(result.get(), input.get(), remapped.data(), remapped.size()) != LIQ_OK) {
    image.SetLastError("FitPalette: the image cannot be mapped onto its palette");
    return false;
  }
  if (!transparent.empty()) {
    for (size_t i = 0, next = 0; i < pixels; ++i) {
      if (!transparent[i]) indexes[i] = mapped_indexes[next++];
    }
  }
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color c = palette->entries[i];
    fitted.SetPaletteColor(i, RGBQuad{c.b, c.g, c.r, 0});
  }
  mark_transparent(palette->count);

  if (fitting.majority_radius > 0) {
    std::vector<uint8_t> merged;
    try {
      merged.resize(indexes.size());
    } catch (const std::bad_alloc&) {
      image.SetLastError("FitPalette: out of memory");
      return false;
    }
    majority_filter(indexes.data(), merged.data(), width, height, fitting.majority_radius, fitted.GetTransparentIndex());
    indexes.swap(merged);
  }
  return store_indexes();
}
