#include "imaging/scaled_draw.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "imaging/image.h"

namespace {

// For each canvas pixel along one axis, the image pixels it is made of and
// their weights (which add up to 1).
struct AxisTaps {
  std::vector<size_t> first;  // one more entry than canvas pixels
  std::vector<int> source;
  std::vector<float> weight;

  size_t begin(size_t d) const { return first[d]; }
  size_t end(size_t d) const { return first[d + 1]; }
};

// Taps for the canvas pixels [d0, d1) of a span `n` long that shows `m`
// image pixels.
AxisTaps make_taps(int d0, int d1, int n, int m, bool smooth) {
  AxisTaps taps;
  const double scale = static_cast<double>(m) / n;
  auto add = [&](int source, double weight) {
    taps.source.push_back(std::clamp(source, 0, m - 1));
    taps.weight.push_back(static_cast<float>(weight));
  };
  taps.first.push_back(0);
  for (int d = d0; d < d1; ++d) {
    if (!smooth) {
      add(static_cast<int>(std::floor((d + 0.5) * scale)), 1.0);
    } else if (scale > 1.0) {
      // Shrinking: the mean over the image area the canvas pixel covers.
      const double lo = d * scale;
      const double hi = (d + 1) * scale;
      for (int i = static_cast<int>(lo); i < m && i < hi; ++i) {
        const double covered = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
        if (covered > 0) add(i, covered / scale);
      }
    } else {
      // Enlarging: linear interpolation between the two nearest pixel centres.
      const double s = (d + 0.5) * scale - 0.5;
      const int i = static_cast<int>(std::floor(s));
      const double f = s - i;
      add(i, 1.0 - f);
      if (f > 0) add(i + 1, f);
    }
    taps.first.push_back(taps.source.size());
  }
  return taps;
}

// One image row (counted from the top) resampled to the visible canvas
// columns, three floats (red, green, blue) per column.
std::vector<float> resample_row(const Image& image, int row_from_top, const AxisTaps& columns) {
  const int y = static_cast<int>(image.GetHeight()) - 1 - row_from_top;
  const size_t count = columns.first.size() - 1;
  std::vector<float> out(count * 3, 0.0f);
  for (size_t d = 0; d < count; ++d) {
    float* rgb = &out[d * 3];
    for (size_t k = columns.begin(d); k < columns.end(d); ++k) {
      const RGBQuad c = image.GetPixelColor(columns.source[k], y);
      const float w = columns.weight[k];
      rgb[0] += w * c.red;
      rgb[1] += w * c.green;
      rgb[2] += w * c.blue;
    }
  }
  return out;
}

uint32_t to_pixel(const float* rgb) {
  auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return 0xFF000000u | channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
}

}  // namespace

int Draw(const Image& image, PixelCanvas& canvas, int x, int y, int width, int height, bool smooth) {
  if (!image.IsValid() || width <= 0 || height <= 0) return 0;
  const int image_width = static_cast<int>(image.GetWidth());
  const int image_height = static_cast<int>(image.GetHeight());

  // The part of the target rectangle that lies on the canvas, relative to
  // the rectangle's corner (64-bit: the rectangle may reach past the ints).
  const auto clip = [](int origin, int extent, int limit, int* lo, int* hi) {
    *lo = static_cast<int>(std::max<long long>(0, -static_cast<long long>(origin)));
    *hi = static_cast<int>(std::min<long long>(extent, static_cast<long long>(limit) - origin));
    return *lo < *hi;
  };
  int col0, col1, row0, row1;
  if (!clip(x, width, canvas.width, &col0, &col1) || !clip(y, height, canvas.height, &row0, &row1)) return 1;

  const AxisTaps columns = make_taps(col0, col1, width, image_width, smooth);
  const AxisTaps rows = make_taps(row0, row1, height, image_height, smooth);

  // Resampled image rows, kept while canvas rows below still use them; the
  // rows a canvas row needs never go back up the image.
  std::map<int, std::vector<float>> cache;
  std::vector<float> sum(static_cast<size_t>(col1 - col0) * 3);
  for (int r = row0; r < row1; ++r) {
    const size_t d = static_cast<size_t>(r - row0);
    cache.erase(cache.begin(), cache.lower_bound(rows.source[rows.begin(d)]));
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (size_t k = rows.begin(d); k < rows.end(d); ++k) {
      auto found = cache.find(rows.source[k]);
      if (found == cache.end())
        found = cache.emplace(rows.source[k], resample_row(image, rows.source[k], columns)).first;
      const float w = rows.weight[k];
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * found->second[i];
    }
    uint32_t* out = canvas.pixels + static_cast<size_t>(y + r) * canvas.stride + (x + col0);
    for (int c = 0; c < col1 - col0; ++c) out[c] = to_pixel(&sum[static_cast<size_t>(c) * 3]);
  }
  return 1;
}
