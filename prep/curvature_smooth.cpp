#include "prep/curvature_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "prep/flow_power.h"
#include "prep/grayscale.h"
#include "prep/row_bands.h"

namespace {

constexpr int kSteps = 80;
constexpr double kTimeStep = 0.2;

// N and the base of the power at pixels [first, end) of a row, the left and
// right neighbours at the offsets given (clamped at the borders by the
// caller).
// Plain arithmetic over arrays: the compiler may do several pixels at once,
// each with the same operations in the same order.
// (GCC needs asking at -O2; Clang does it unasked.) Where the processor has
// AVX2, a second copy does four pixels at once instead of two; without FMA,
// so no product and sum are ever fused and every value keeps its bits.
#if defined(__GNUC__) && !defined(__clang__)
#define LINOVRA_VECTORIZE __attribute__((optimize("vect-cost-model=dynamic")))
#else
#define LINOVRA_VECTORIZE
#endif
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define LINOVRA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef LINOVRA_WIDE_VECTORS
#define LINOVRA_WIDE_VECTORS
#endif

LINOVRA_VECTORIZE LINOVRA_WIDE_VECTORS void flow_terms(const double* __restrict row, const double* __restrict below, const double* __restrict above,
                double* __restrict numerator, double* __restrict base, size_t first, size_t end, size_t left_of,
                size_t right_of) {
  for (size_t x = first; x < end; ++x) {
    const size_t left = x - left_of;
    const size_t right = x + right_of;
    const double ix = (row[right] - row[left]) * 0.5;
    const double ixx = row[right] + row[left] - 2 * row[x];
    const double iy = (above[x] - below[x]) * 0.5;
    const double iyy = above[x] + below[x] - 2 * row[x];
    const double ixy = ((above[right] + below[left]) - (below[right] + above[left])) * 0.25;
    numerator[x] = (iy * iy + 1) * ixx - 2 * ixy * iy * ix + (ix * ix + 1) * iyy;
    base[x] = ix * ix + iy * iy + 1;
  }
}

LINOVRA_VECTORIZE LINOVRA_WIDE_VECTORS void flow_update(const double* __restrict row, const double* __restrict numerator,
                                   const double* __restrict denominator, double* __restrict out, size_t width) {
  for (size_t x = 0; x < width; ++x) out[x] = row[x] + kTimeStep * numerator[x] / denominator[x];
}

// One step's values, W x H in image row order, and for each row how many of
// its values from the left and from the right equal its first and last.
struct FlowPlane {
  std::vector<double> values;
  std::vector<size_t> flat_from_left;
  std::vector<size_t> flat_from_right;
};

void measure_flat_ends(FlowPlane& plane, size_t width, size_t r) {
  const double* row = plane.values.data() + r * width;
  size_t left = 1;
  while (left < width && row[left] == row[0]) ++left;
  size_t right = 1;
  while (right < width && row[width - 1 - right] == row[width - 1]) ++right;
  plane.flat_from_left[r] = left;
  plane.flat_from_right[r] = right;
}

// Rows [first, end) of one explicit step from `now` into `next`. Every
// pixel is computed from the previous step's values only, with the
// neighbours clamped to the image, so bands of rows may run at the same
// time; the row direction does not matter, since mirroring the rows negates
// Iy and Ixy together and leaves N unchanged. Per row, N and the base of the
// power are found first, then the powers for the whole row, then the new
// values. A pixel whose 3 x 3 neighbourhood holds one value has N = 0 and
// keeps its value exactly, so the columns at either end where the row and
// its two neighbours hold one value throughout (the blank margins of a
// page) are copied instead of computed.
void flow_step(const FlowPlane& now, FlowPlane& next, size_t width, size_t height, size_t first, size_t end) {
  std::vector<double> numerator(width);
  std::vector<double> base(width);
  std::vector<double> denominator(width);
  for (size_t r = first; r < end; ++r) {
    const size_t r_below = r == 0 ? 0 : r - 1;
    const size_t r_above = r + 1 == height ? r : r + 1;
    const double* row = now.values.data() + r * width;
    const double* below = now.values.data() + r_below * width;
    const double* above = now.values.data() + r_above * width;
    double* out = next.values.data() + r * width;
    // Pixels [lo, hi) are computed; pixel x is unchanged when columns x - 1
    // to x + 1 of all three rows lie in one flat end.
    size_t lo = 0;
    size_t hi = width;
    if (below[0] == row[0] && above[0] == row[0]) {
      const size_t flat = std::min({now.flat_from_left[r_below], now.flat_from_left[r], now.flat_from_left[r_above]});
      lo = flat == width ? width : flat - 1;
    }
    if (below[width - 1] == row[width - 1] && above[width - 1] == row[width - 1]) {
      const size_t flat =
          std::min({now.flat_from_right[r_below], now.flat_from_right[r], now.flat_from_right[r_above]});
      hi = flat == width ? 0 : width - flat + 1;
    }
    if (lo >= hi) {
      std::copy(row, row + width, out);
    } else {
      std::copy(row, row + lo, out);
      std::copy(row + hi, row + width, out + hi);
      // The border columns replicate themselves as their outer neighbour.
      if (lo == 0) flow_terms(row, below, above, numerator.data(), base.data(), 0, 1, 0, width > 1 ? 1 : 0);
      const size_t inner_first = std::max<size_t>(lo, 1);
      const size_t inner_end = std::min(hi, width - 1);
      if (inner_first < inner_end)
        flow_terms(row, below, above, numerator.data(), base.data(), inner_first, inner_end, 1, 1);
      if (hi == width && width > 1)
        flow_terms(row, below, above, numerator.data(), base.data(), width - 1, width, 1, 0);
      flow_power(base.data() + lo, denominator.data() + lo, hi - lo);
      flow_update(row + lo, numerator.data() + lo, denominator.data() + lo, out + lo, hi - lo);
    }
    measure_flat_ends(next, width, r);
  }
}

uint8_t clamped_level(double v) {
  const double truncated = std::trunc(v);
  if (!(truncated > 0)) return 0;
  if (truncated > 255) return 255;
  return static_cast<uint8_t>(truncated);
}

// Rows of one band when the caller leaves the choice: enough for the two
// planes of doubles to hold about 2^24 pixels (256 MB), so that an A4 page
// at 300 dpi is one band and a huge image never needs its planes whole.
uint32_t band_rows_for(size_t width) {
  constexpr size_t kBandPixels = size_t{1} << 24;
  constexpr size_t kMinBandRows = 1024;
  return static_cast<uint32_t>(std::min<size_t>(UINT32_MAX, std::max(kMinBandRows, kBandPixels / width)));
}

}  // namespace

bool CurvatureSmooth(Image& image, uint32_t band_rows) {
  if (!image.IsValid()) return false;
  if (!image.IsGrayScale() && !GrayScale(image)) return false;

  const size_t width = image.GetWidth();
  const size_t height = image.GetHeight();
  // Bands of fewer rows than steps would carry rows over more than once.
  const size_t band =
      std::min<size_t>(height, std::max<size_t>(kSteps, band_rows ? band_rows : band_rows_for(width)));
  // A value after k steps depends on the rows up to k away, so a band is
  // smoothed with kSteps rows of the image on either side: the clamped
  // edges of the plane spoil only those rows, never the band's own.
  const size_t margin = band < height ? kSteps : 0;
  const size_t plane_rows = std::min(height, band + 2 * margin);
  FlowPlane now;
  FlowPlane next;
  std::vector<uint8_t> carried;  // unsmoothed levels of the rows below the next band
  try {
    for (FlowPlane* plane : {&now, &next}) {
      plane->values.resize(width * plane_rows);
      plane->flat_from_left.resize(plane_rows);
      plane->flat_from_right.resize(plane_rows);
    }
    carried.resize(width * margin);
  } catch (const std::bad_alloc&) {
    image.SetLastError("CurvatureSmooth: out of memory");
    return false;
  }
  const size_t bands = (height + band - 1) / band;
  for (size_t first = 0; first < height; first += band) {
    const size_t end = std::min(height, first + band);
    const size_t lo = first >= margin ? first - margin : 0;
    const size_t hi = std::min(height, end + margin);
    const size_t rows = hi - lo;
    // Rows below the band were smoothed in place by the band before; their
    // unsmoothed levels were carried over.
    for (size_t y = lo; y < hi; ++y) {
      const uint8_t* source = y < first ? carried.data() + (y + margin - first) * width
                                        : image.GetBits(static_cast<uint32_t>(y));
      std::copy(source, source + width, now.values.begin() + static_cast<std::ptrdiff_t>((y - lo) * width));
      measure_flat_ends(now, width, y - lo);
    }
    // The band is at least `margin` rows, so the rows the next band reaches
    // below it are still unsmoothed in the image.
    for (size_t y = end - margin; margin > 0 && end < height && y < end; ++y) {
      const uint8_t* source = image.GetBits(static_cast<uint32_t>(y));
      std::copy(source, source + width, carried.begin() + static_cast<std::ptrdiff_t>((y + margin - end) * width));
    }
    const size_t band_index = first / band;
    bool escaped = false;
    for (int k = 1; k <= kSteps; ++k) {
      image.SetProgress(static_cast<int32_t>((band_index * kSteps + k) * 100 / (bands * kSteps)));
      if (image.GetEscape()) {
        escaped = true;
        break;
      }
      for_each_row_band(static_cast<uint32_t>(rows), width, [&](uint32_t from, uint32_t to, uint32_t) {
        flow_step(now, next, width, rows, from, to);
      });
      std::swap(now, next);
    }
    for (size_t y = first; y < end; ++y) {
      uint8_t* out = image.GetBits(static_cast<uint32_t>(y));
      const double* values = now.values.data() + (y - lo) * width;
      for (size_t x = 0; x < width; ++x) out[x] = clamped_level(values[x]);
    }
    if (escaped) break;
  }
  return true;
}
