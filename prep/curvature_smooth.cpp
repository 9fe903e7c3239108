#include "prep/curvature_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

}  // namespace

bool CurvatureSmooth(Image& image) {
  if (!image.IsValid()) return false;
  if (!image.IsGrayScale() && !GrayScale(image)) return false;

  const size_t width = image.GetWidth();
  const size_t height = image.GetHeight();
  FlowPlane now;
  FlowPlane next;
  try {
    for (FlowPlane* plane : {&now, &next}) {
      plane->values.resize(width * height);
      plane->flat_from_left.resize(height);
      plane->flat_from_right.resize(height);
    }
  } catch (const std::bad_alloc&) {
    image.SetLastError("CurvatureSmooth: out of memory");
    return false;
  }
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* levels = image.GetBits(static_cast<uint32_t>(y));
    std::copy(levels, levels + width, now.values.begin() + static_cast<std::ptrdiff_t>(y * width));
    measure_flat_ends(now, width, y);
  }
  for (int k = 1; k <= kSteps; ++k) {
    image.SetProgress(k * 100 / kSteps);
    if (image.GetEscape()) break;
    for_each_row_band(static_cast<uint32_t>(height), width, [&](uint32_t first, uint32_t end, uint32_t) {
      flow_step(now, next, width, height, first, end);
    });
    std::swap(now, next);
  }
  for (size_t y = 0; y < height; ++y) {
    uint8_t* levels = image.GetBits(static_cast<uint32_t>(y));
    for (size_t x = 0; x < width; ++x) levels[x] = clamped_level(now.values[y * width + x]);
  }
  return true;
}
