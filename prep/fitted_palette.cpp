#include "prep/fitted_palette.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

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
// 0xRRGGBB order; empty when it has more.
std::vector<uint32_t> few_colours(const std::vector<uint8_t>& rgba, int limit) {
  std::vector<uint64_t> seen(size_t{1} << 18);
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < rgba.size(); i += 4) {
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

void majority_filter(const uint8_t* in, uint8_t* out, int width, int height, int radius) {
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
        if (2 * counts[src[x]] > window) {
          dst[x] = src[x];
          continue;
        }
        int best = 256;
        int best_count = 0;
        for (int dx = -radius; dx <= radius; ++dx) {
          const int cx = clamp_to(x + dx, width);
          for (const uint8_t* r : rows) {
            const int v = r[cx];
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
  try {
    rgba.resize(pixels * 4);
    indexes.resize(pixels);
  } catch (const std::bad_alloc&) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  if (!fitted.Create(image.GetWidth(), image.GetHeight(), 8)) {
    image.SetLastError(fitted.GetLastError());
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const RGBQuad c = image.GetPixelColor(x, y);
      row[4 * x] = c.red;
      row[4 * x + 1] = c.green;
      row[4 * x + 2] = c.blue;
      row[4 * x + 3] = 255;
    }
  }
  // An image of no more colours than asked for (a flat logo, a chart, a
  // drawing already on a palette) keeps them exactly, pixel for pixel: there
  // is neither noise to smooth nor a speck to merge.
  std::vector<uint32_t> own;
  try {
    own = few_colours(rgba, fitting.colors);
  } catch (const std::bad_alloc&) {
    image.SetLastError("FitPalette: out of memory");
    return false;
  }
  if (!own.empty()) {
    for (size_t i = 0; i < own.size(); ++i) {
      fitted.SetPaletteColor(static_cast<uint32_t>(i), RGBQuad{static_cast<uint8_t>(own[i]), static_cast<uint8_t>(own[i] >> 8),
                                                                 static_cast<uint8_t>(own[i] >> 16), 0});
    }
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = rgba.data() + static_cast<size_t>(y) * width * 4;
      uint8_t* out = fitted.GetBits(static_cast<uint32_t>(y));
      for (int x = 0; x < width; ++x) {
        const uint32_t c = uint32_t{row[4 * x]} << 16 | uint32_t{row[4 * x + 1]} << 8 | row[4 * x + 2];
        // Every colour of the image is in the list.
        out[x] = static_cast<uint8_t>(std::lower_bound(own.begin(), own.end(), c) - own.begin());
      }
    }
    take_place(image, std::move(fitted));
    return true;
  }
  if (fitting.median_radius > 0) {
    std::vector<uint8_t> smoothed;
    try {
      smoothed.resize(rgba.size());
    } catch (const std::bad_alloc&) {
      image.SetLastError("FitPalette: out of memory");
      return false;
    }
    median_filter_rgba(rgba.data(), smoothed.data(), width, height, fitting.median_radius);
    rgba.swap(smoothed);
  }

  const std::unique_ptr<liq_attr, LiqAttrFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), fitting.colors) != LIQ_OK ||
      liq_set_speed(attr.get(), fitting.quantizer_speed) != LIQ_OK) {
    image.SetLastError("FitPalette: the quantizer cannot start");
    return false;
  }
  const std::unique_ptr<liq_image, LiqImageFree> input(liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
  // On a large image the palette is fitted to a regular sample of its
  // pixels: the colours a page holds show as well in a million
  // pixels as in all of them, at a fraction of the quantizer's time.
  const int step = sample_step(pixels);
  std::vector<uint8_t> sample;
  int sample_width = width;
  int sample_height = height;
  if (step > 1) {
    sample_width = (width + step - 1) / step;
    sample_height = (height + step - 1) / step;
    try {
      sample.resize(static_cast<size_t>(sample_width) * sample_height * 4);
    } catch (const std::bad_alloc&) {
      image.SetLastError("FitPalette: out of memory");
      return false;
    }
    uint8_t* out = sample.data();
    for (int y = 0; y < height; y += step) {
      for (int x = 0; x < width; x += step, out += 4) std::copy_n(rgba.data() + (static_cast<size_t>(y) * width + x) * 4, 4, out);
    }
  }
  const std::unique_ptr<liq_image, LiqImageFree> fitted_on(
      step > 1 ? liq_image_create_rgba(attr.get(), sample.data(), sample_width, sample_height, 0) : nullptr);
  liq_result* raw_result = nullptr;
  if (!input || (step > 1 && !fitted_on) ||
      liq_image_quantize(step > 1 ? fitted_on.get() : input.get(), attr.get(), &raw_result) != LIQ_OK) {
    image.SetLastError("FitPalette: no palette could be fitted");
    return false;
  }
  const std::unique_ptr<liq_result, LiqResultFree> result(raw_result);
  if (liq_set_dithering_level(result.get(), 0.0f) != LIQ_OK ||
      liq_write_remapped_image(result.get(), input.get(), indexes.data(), indexes.size()) != LIQ_OK) {
    image.SetLastError("FitPalette: the image cannot be mapped onto its palette");
    return false;
  }
  const liq_palette* palette = liq_get_palette(result.get());
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color c = palette->entries[i];
    fitted.SetPaletteColor(i, RGBQuad{c.b, c.g, c.r, 0});
  }

  if (fitting.majority_radius > 0) {
    std::vector<uint8_t> merged;
    try {
      merged.resize(indexes.size());
    } catch (const std::bad_alloc&) {
      image.SetLastError("FitPalette: out of memory");
      return false;
    }
    majority_filter(indexes.data(), merged.data(), width, height, fitting.majority_radius);
    indexes.swap(merged);
  }
  for (int y = 0; y < height; ++y) {
    std::copy_n(indexes.data() + static_cast<size_t>(y) * width, width, fitted.GetBits(static_cast<uint32_t>(y)));
  }
  take_place(image, std::move(fitted));
  return true;
}
