#include "prep/curvature_smooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <mutex>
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

// One row of one step's values and how many of them from the left and from
// the right equal its first and last.
struct FlowRow {
  double* values = nullptr;
  size_t flat_from_left = 0;
  size_t flat_from_right = 0;
};

void measure_flat_ends(FlowRow& row, size_t width) {
  const double* v = row.values;
  size_t left = 1;
  while (left < width && v[left] == v[0]) ++left;
  size_t right = 1;
  while (right < width && v[width - 1 - right] == v[width - 1]) ++right;
  row.flat_from_left = left;
  row.flat_from_right = right;
}

// The terms of one row, reused from row to row.
struct RowTerms {
  explicit RowTerms(size_t width) : numerator(width), base(width), denominator(width) {}
  std::vector<double> numerator;
  std::vector<double> base;
  std::vector<double> denominator;
};

// One row of one explicit step: `next` from the row and its neighbours
// below and above at the step before (clamped to the image by the caller). Every pixel is
// computed from the previous step's values only; the row direction does not
// matter, since mirroring the rows negates Iy and Ixy together and leaves N
// unchanged. N and the base of the power are found first, then the powers
// for the whole row, then the new values. A pixel whose 3 x 3 neighbourhood
// holds one value has N = 0 and keeps its value exactly, so the columns at
// either end where the row and its two neighbours hold one value throughout
// (the blank margins of a page) are copied instead of computed.
void flow_row(const FlowRow& below_row, const FlowRow& now, const FlowRow& above_row, FlowRow& next, size_t width,
              RowTerms& terms) {
  const double* row = now.values;
  const double* below = below_row.values;
  const double* above = above_row.values;
  double* out = next.values;
  double* numerator = terms.numerator.data();
  double* base = terms.base.data();
  double* denominator = terms.denominator.data();
  // Pixels [lo, hi) are computed; pixel x is unchanged when columns x - 1
  // to x + 1 of all three rows lie in one flat end.
  size_t lo = 0;
  size_t hi = width;
  if (below[0] == row[0] && above[0] == row[0]) {
    const size_t flat = std::min({below_row.flat_from_left, now.flat_from_left, above_row.flat_from_left});
    lo = flat == width ? width : flat - 1;
  }
  if (below[width - 1] == row[width - 1] && above[width - 1] == row[width - 1]) {
    const size_t flat = std::min({below_row.flat_from_right, now.flat_from_right, above_row.flat_from_right});
    hi = flat == width ? 0 : width - flat + 1;
  }
  if (lo >= hi) {
    std::copy(row, row + width, out);
  } else {
    std::copy(row, row + lo, out);
    std::copy(row + hi, row + width, out + hi);
    // The border columns replicate themselves as their outer neighbour.
    if (lo == 0) flow_terms(row, below, above, numerator, base, 0, 1, 0, width > 1 ? 1 : 0);
    const size_t inner_first = std::max<size_t>(lo, 1);
    const size_t inner_end = std::min(hi, width - 1);
    if (inner_first < inner_end) flow_terms(row, below, above, numerator, base, inner_first, inner_end, 1, 1);
    if (hi == width && width > 1) flow_terms(row, below, above, numerator, base, width - 1, width, 1, 0);
    flow_power(base + lo, denominator + lo, hi - lo);
    flow_update(row + lo, numerator + lo, denominator + lo, out + lo, hi - lo);
  }
  measure_flat_ends(next, width);
}

uint8_t clamped_level(double v) {
  const double truncated = std::trunc(v);
  if (!(truncated > 0)) return 0;
  if (truncated > 255) return 255;
  return static_cast<uint8_t>(truncated);
}

// Rows [first, end) of the filter's result, all steps at once: step k of a
// row needs only rows one above and one below it at step k - 1, so the
// steps run as a wavefront down the rows, each step a row behind the one
// before it, and each step keeps only the three rows the next one reads.
// The band computes the rows beyond its own that its own rows depend on
// (one fewer per step), so bands run side by side on their own; the whole
// flow lives in a few rows per step instead of planes of the image, and
// each row of the image is read and written once instead of once per step.
class FlowBand {
 public:
  FlowBand(const Image& image, size_t first, size_t end)
      : image_(image),
        width_(image.GetWidth()),
        height_(image.GetHeight()),
        first_(first),
        end_(end),
        values_((kSteps * 3 + 1) * width_),
        rows_(kSteps * 3),
        terms_(width_) {
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].values = values_.data() + i * width_;
    last_.values = values_.data() + rows_.size() * width_;
  }

  // Writes the band's rows of the result into `levels` (W x H, image row
  // order); `progress` (may be null) hears the share of the band done.
  void run(uint8_t* levels, const std::function<void(size_t done, size_t total)>& progress) {
    const size_t start = lowest_row(0);
    const size_t finish = end_ + kSteps;  // the last row of the last step, plus one
    for (size_t t = start; t < finish; ++t) {
      for (int k = 0; k <= kSteps; ++k) {
        if (t < static_cast<size_t>(k)) break;
        const size_t r = t - static_cast<size_t>(k);
        if (r < lowest_row(k) || r >= highest_row(k)) continue;
        if (k == 0) {
          read_row(r);
        } else if (k < kSteps) {
          flow_row(row(k - 1, below(r)), row(k - 1, r), row(k - 1, above(r)), row(k, r), width_, terms_);
        } else {
          flow_row(row(k - 1, below(r)), row(k - 1, r), row(k - 1, above(r)), last_, width_, terms_);
          uint8_t* out = levels + r * width_;
          for (size_t x = 0; x < width_; ++x) out[x] = clamped_level(last_.values[x]);
        }
      }
      if (progress) progress(t - start + 1, finish - start);
    }
  }

 private:
  // The rows of step k the band needs: its own widened by one row for each
  // step still to come, within the image.
  size_t lowest_row(int k) const {
    const size_t reach = static_cast<size_t>(kSteps - k);
    return first_ > reach ? first_ - reach : 0;
  }
  size_t highest_row(int k) const { return std::min(height_, end_ + static_cast<size_t>(kSteps - k)); }
  size_t below(size_t r) const { return r == 0 ? 0 : r - 1; }
  size_t above(size_t r) const { return r + 1 == height_ ? r : r + 1; }

  // Row r of step k (0 is the image itself), while the next step may still
  // read it: each step below the last keeps its rows in a ring of three.
  FlowRow& row(int k, size_t r) { return rows_[static_cast<size_t>(k) * 3 + r % 3]; }

  void read_row(size_t r) {
    FlowRow& target = row(0, r);
    const uint8_t* source = image_.GetBits(static_cast<uint32_t>(r));
    std::copy(source, source + width_, target.values);
    measure_flat_ends(target, width_);
  }

  const Image& image_;
  size_t width_;
  size_t height_;
  size_t first_;
  size_t end_;
  std::vector<double> values_;
  std::vector<FlowRow> rows_;
  FlowRow last_;  // a row of the last step, on its way into the result
  RowTerms terms_;
};

// Rows [first, end) of every band with the wavefront, into `levels`.
using BandRunner = std::function<void(const std::function<void(uint32_t, uint32_t, uint32_t)>&)>;

void smooth_in_bands(Image& image, uint8_t* levels, const BandRunner& run_bands) {
  bool out_of_memory = false;
  std::mutex failure;
  run_bands([&](uint32_t first, uint32_t end, uint32_t band) {
    try {
      FlowBand flow(image, first, end);
      // The first band's share stands for the progress of all.
      flow.run(levels, [&](size_t done, size_t total) {
        if (band == 0) image.SetProgress(static_cast<int32_t>((1 + (kSteps - 1) * done / total) * 100 / kSteps));
      });
    } catch (const std::bad_alloc&) {
      const std::lock_guard lock(failure);
      out_of_memory = true;
    }
  });
  if (out_of_memory) throw std::bad_alloc();
}

// A whole step of the image's values, row by row.
struct FlowPlane {
  FlowPlane(size_t width, size_t height) : values(width * height), rows(height) {
    for (size_t r = 0; r < height; ++r) rows[r].values = values.data() + r * width;
  }
  std::vector<double> values;
  std::vector<FlowRow> rows;
};

// The steps one after another over two planes of the image, for images of
// few rows, which would take more room in the rows a wavefront keeps per
// step than in two planes.
void smooth_in_planes(Image& image, uint8_t* levels) {
  const size_t width = image.GetWidth();
  const size_t height = image.GetHeight();
  FlowPlane now(width, height);
  FlowPlane next(width, height);
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* source = image.GetBits(static_cast<uint32_t>(r));
    std::copy(source, source + width, now.rows[r].values);
    measure_flat_ends(now.rows[r], width);
  }
  for (int k = 1; k <= kSteps; ++k) {
    image.SetProgress(k * 100 / kSteps);
    for_each_row_band(static_cast<uint32_t>(height), width, [&](uint32_t first, uint32_t end, uint32_t) {
      RowTerms terms(width);
      for (size_t r = first; r < end; ++r) {
        const FlowRow& below = now.rows[r == 0 ? 0 : r - 1];
        const FlowRow& above = now.rows[r + 1 == height ? r : r + 1];
        flow_row(below, now.rows[r], above, next.rows[r], width, terms);
      }
    });
    std::swap(now, next);
  }
  for (size_t i = 0; i < width * height; ++i) levels[i] = clamped_level(now.values[i]);
}

// The filter into the image; `smooth_levels` writes the result's levels
// (W x H, image row order) and throws std::bad_alloc when memory is short.
bool smooth(Image& image, const std::function<void(uint8_t* levels)>& smooth_levels) {
  if (!image.IsValid()) return false;
  if (!image.IsGrayScale() && !GrayScale(image)) return false;

  // The escape flag is read before the steps start; the steps then run to
  // the end.
  image.SetProgress(1 * 100 / kSteps);
  if (image.GetEscape()) return true;
  const size_t width = image.GetWidth();
  const size_t height = image.GetHeight();
  try {
    std::vector<uint8_t> levels(width * height);
    smooth_levels(levels.data());
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* row = levels.data() + y * width;
      std::copy(row, row + width, image.GetBits(static_cast<uint32_t>(y)));
    }
  } catch (const std::bad_alloc&) {
    image.SetLastError("CurvatureSmooth: out of memory");
    return false;
  }
  image.SetProgress(100);
  return true;
}

}  // namespace

bool CurvatureSmooth(Image& image) {
  return smooth(image, [&](uint8_t* levels) {
    const uint32_t height = image.GetHeight();
    const uint64_t width = image.GetWidth();
    // A wavefront keeps three rows per step in each band; two planes keep
    // two values per pixel.
    const uint64_t rows_kept = uint64_t{row_band_count(height, width)} * (3 * kSteps + 1);
    if (rows_kept > 2 * uint64_t{height}) {
      smooth_in_planes(image, levels);
      return;
    }
    smooth_in_bands(image, levels, [&](const std::function<void(uint32_t, uint32_t, uint32_t)>& band) {
      for_each_row_band(height, width, band);
    });
  });
}

bool CurvatureSmoothInBands(Image& image, uint32_t bands) {
  return smooth(image, [&](uint8_t* levels) {
    smooth_in_bands(image, levels, [&](const std::function<void(uint32_t, uint32_t, uint32_t)>& band) {
      const uint64_t height = image.GetHeight();
      for (uint32_t b = 0; b < bands; ++b)
        band(static_cast<uint32_t>(height * b / bands), static_cast<uint32_t>(height * (b + 1) / bands), b);
    });
  });
}
