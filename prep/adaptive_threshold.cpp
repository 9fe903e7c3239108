#include "prep/adaptive_threshold.h"

#include <algorithm>
#include <array>
#include <vector>

#include "prep/grayscale.h"
#include "prep/image_replace.h"
#include "prep/optimal_threshold.h"
#include "prep/row_bands.h"
#include "prep/threshold.h"

namespace {

// Counts of the box's pixels per grey level, the box cut at the image edge.
std::array<uint32_t, 256> box_counts(const Image& grey, const Image* mask, int64_t x0, int64_t x1, int64_t y0,
                                     int64_t y1) {
  std::array<uint32_t, 256> counts{};
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = grey.GetBits(static_cast<uint32_t>(y));
    if (!mask) {
      for (int64_t x = x0; x < x1; ++x) ++counts[row[x]];
      continue;
    }
    const uint8_t* keep = mask->GetBits(static_cast<uint32_t>(y));
    for (int64_t x = x0; x < x1; ++x) counts[row[x]] += keep[x] != 0;
  }
  return counts;
}

template <typename Count>
GreyHistogram as_histogram(const std::array<Count, 256>& counts) {
  GreyHistogram p;
  for (size_t v = 0; v < p.size(); ++v) p[v] = static_cast<double>(counts[v]);
  return p;
}

}  // namespace

int usable_box_size(int box_size) { return std::max(box_size, 8); }

float usable_balance(float balance) {
  // A balance that is not a number counts as 0, like one below the range.
  if (!(balance >= 0.0f)) return 0.0f;
  return std::min(balance, 1.0f);
}

uint8_t blend_thresholds(int global, int local, int bias, float balance) {
  const double weight = balance;
  const double t = weight * global + (1.0 - weight) * local + bias;
  if (t > 255) return 255;
  if (t < 0) return 0;
  return static_cast<uint8_t>(t);
}

bool create_threshold_grid(uint32_t width, uint32_t height, int box_size, Image& grid) {
  const int64_t mw = (int64_t{width} + box_size - 1) / box_size;
  const int64_t mh = (int64_t{height} + box_size - 1) / box_size;
  if (!grid.Create(static_cast<uint32_t>(mw), static_cast<uint32_t>(mh), 8)) return false;
  grid.SetGrayPalette();
  return true;
}

bool box_row_thresholds(const Image& grey, int method, int box_size, const Image* contrast_mask, uint32_t box_row,
                        Image& grid, GreyCounts& all) {
  const int64_t width = grey.GetWidth();
  const int64_t y0 = int64_t{box_row} * box_size;
  const int64_t y1 = std::min(y0 + box_size, int64_t{grey.GetHeight()});
  uint8_t* cells = grid.GetBits(box_row);
  for (uint32_t i = 0; i < grid.GetWidth(); ++i) {
    const int64_t x0 = int64_t{i} * box_size;
    const std::array<uint32_t, 256> counts =
        box_counts(grey, contrast_mask, x0, std::min(x0 + box_size, width), y0, y1);
    for (size_t v = 0; v < counts.size(); ++v) all[v] += counts[v];
    const int local = optimal_threshold_of_histogram(as_histogram(counts), method);
    if (local < 0) return false;
    cells[i] = static_cast<uint8_t>(local);
  }
  return true;
}

bool blend_with_global(const GreyCounts& all, int method, int bias, float balance, Image& grid) {
  const int global = optimal_threshold_of_histogram(as_histogram(all), method);
  if (global < 0) return false;
  for (uint32_t j = 0; j < grid.GetHeight(); ++j) {
    uint8_t* cells = grid.GetBits(j);
    for (uint32_t i = 0; i < grid.GetWidth(); ++i) cells[i] = blend_thresholds(global, cells[i], bias, balance);
  }
  return true;
}

bool fill_threshold_grid(const Image& grey, int method, int box_size, const Image* contrast_mask, int bias,
                         float balance, Image& grid) {
  // Each pixel lies in exactly one box, so the whole image's counts are the
  // sum of the boxes' counts; the box thresholds wait in the grid cells until
  // the global threshold is known.
  // Rows of boxes are independent; each band keeps its own whole-image
  // counts, and integer counts add up the same in any order.
  std::array<GreyCounts, kMaxRowBands> band_counts{};
  std::array<bool, kMaxRowBands> band_failed{};
  const uint64_t pixels_per_box_row = static_cast<uint64_t>(box_size) * grey.GetWidth();
  for_each_row_band(grid.GetHeight(), pixels_per_box_row, [&](uint32_t first, uint32_t end, uint32_t band) {
    for (uint32_t j = first; j < end && !band_failed[band]; ++j) {
      band_failed[band] = !box_row_thresholds(grey, method, box_size, contrast_mask, j, grid, band_counts[band]);
    }
  });
  GreyCounts all{};
  for (uint32_t band = 0; band < kMaxRowBands; ++band) {
    if (band_failed[band]) return false;
    for (size_t v = 0; v < all.size(); ++v) all[v] += band_counts[band][v];
  }
  return blend_with_global(all, method, bias, balance, grid);
}

namespace {

// Computes the threshold surface row by row on all cores and hands each row
// to `use_row(r, values)`: the grid enlarged bilinearly, a cell's value at
// the bottom-left pixel of its box, cut to the topmost `height` rows.
template <typename UseRow>
void compute_surface_rows(const Image& grid, int box_size, uint32_t width, uint32_t height, UseRow&& use_row) {
  const int64_t mw = grid.GetWidth();
  const int64_t mh = grid.GetHeight();
  const int64_t enlarged_width = mw * box_size;
  const int64_t enlarged_height = mh * box_size;
  const float sx = static_cast<float>(mw) / static_cast<float>(enlarged_width);
  const float sy = static_cast<float>(mh) / static_cast<float>(enlarged_height);
  // Only the columns and rows that survive the cut are computed. A position
  // that rounds past the last cell reads 0, as the image's pixel access does;
  // column mw of `across` stands for it.
  std::vector<uint32_t> ix(width);
  std::vector<uint32_t> ix1(width);
  std::vector<float> dx(width);
  for (uint32_t x = 0; x < width; ++x) {
    const float fx = static_cast<float>(x) * sx;
    const int64_t cell = static_cast<int64_t>(fx);
    ix[x] = static_cast<uint32_t>(std::min(cell, mw));
    ix1[x] = static_cast<uint32_t>(std::min(mw - 1, cell + 1));
    dx[x] = fx - static_cast<float>(cell);
  }
  const std::vector<uint8_t> outside(static_cast<size_t>(mw), 0);
  const int64_t row_offset = enlarged_height - height;
  for_each_row_band(height, width, [&](uint32_t first, uint32_t end, uint32_t) {
    // The row's values interpolated between box rows, one per box column:
    // the e0 and e1 of every pixel of the row.
    std::vector<float> across(static_cast<size_t>(mw) + 1, 0.0f);
    std::vector<uint8_t> values(width);
    for (uint32_t r = first; r < end; ++r) {
      const float fy = static_cast<float>(row_offset + r) * sy;
      const int64_t iy = static_cast<int64_t>(fy);
      const int64_t iy1 = std::min(mh - 1, iy + 1);
      const float dy = fy - static_cast<float>(iy);
      const uint8_t* g0 = iy < mh ? grid.GetBits(static_cast<uint32_t>(iy)) : outside.data();
      const uint8_t* g1 = grid.GetBits(static_cast<uint32_t>(iy1));
      for (int64_t i = 0; i < mw; ++i) {
        across[i] = static_cast<float>(g0[i]) + static_cast<float>(g1[i] - g0[i]) * dy;
      }
      for (uint32_t x = 0; x < width; ++x) {
        const float e0 = across[ix[x]];
        const float e1 = across[ix1[x]];
        values[x] = static_cast<uint8_t>(e0 + (e1 - e0) * dx[x]);
      }
      use_row(r, values.data());
    }
  });
}

}  // namespace

bool make_threshold_surface(const Image& grid, int box_size, uint32_t width, uint32_t height, Image& surface) {
  if (!surface.Create(width, height, 8)) return false;
  surface.SetGrayPalette();
  compute_surface_rows(grid, box_size, width, height,
                       [&](uint32_t r, const uint8_t* values) { std::copy_n(values, width, surface.GetBits(r)); });
  return true;
}

bool threshold_against_grid(Image& grey, const Image& grid, int box_size) {
  // Threshold against the surface one row at a time: the same decision as
  // against a stored surface, without holding one.
  Image result;
  const uint32_t width = grey.GetWidth();
  if (!create_black_and_white(width, grey.GetHeight(), result, grey)) return false;
  compute_surface_rows(grid, box_size, width, grey.GetHeight(), [&](uint32_t r, const uint8_t* values) {
    threshold_row(grey.GetBits(r), values, width, result.GetBits(r));
  });
  take_place(grey, std::move(result));
  return true;
}

bool AdaptiveThreshold(Image& image, int method, int box_size, const Image* contrast_mask, int bias,
                       float balance) {
  if (!image.IsValid()) return false;
  if (contrast_mask && !is_grey_image_like(*contrast_mask, image)) {
    image.SetLastError("AdaptiveThreshold invalid ContrastMask");
    return false;
  }
  box_size = usable_box_size(box_size);
  balance = usable_balance(balance);

  Image grid;
  if (!create_threshold_grid(image.GetWidth(), image.GetHeight(), box_size, grid)) return false;
  if (!GrayScale(image)) return false;
  return fill_threshold_grid(image, method, box_size, contrast_mask, bias, balance, grid) &&
         threshold_against_grid(image, grid, box_size);
}
