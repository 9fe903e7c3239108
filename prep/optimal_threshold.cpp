#include "prep/optimal_threshold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "prep/image_replace.h"

namespace {

// Best candidate of one criterion. Only a strictly greater value moves it, so
// ties keep the lowest candidate; a criterion never evaluated stays unset.
struct BestCandidate {
  int level = -1;
  double value = 0.0;

  void offer(int candidate, double v) {
    if (level < 0 || v > value) {
      level = candidate;
      value = v;
    }
  }
};

// -sum over the given levels of p[k] * ln(p[k] / w) / w, in increasing k.
double entropy_term(const GreyHistogram& p, const int* levels_begin, const int* levels_end, double w) {
  double sum = 0.0;
  for (const int* k = levels_begin; k != levels_end; ++k) sum += p[*k] * std::log(p[*k] / w) / w;
  return sum;
}

}  // namespace

int optimal_threshold_of_histogram(const GreyHistogram& p, int method) {
  int gmin = 0;
  while (gmin < 255 && p[gmin] == 0) ++gmin;
  int gmax = 255;
  while (gmax > 0 && p[gmax] == 0) --gmax;
  if (gmin > gmax) return -1;
  if (gmin == gmax) return gmin > 0 ? gmax - 1 : 0;

  double n = 0.0;
  double m = 0.0;
  double q = 0.0;
  std::vector<int> occurring;
  for (int k = gmin; k <= gmax; ++k) {
    n += p[k];
    m += k * p[k];
    q += double(k) * k * p[k];
    if (p[k] > 0) occurring.push_back(k);
  }

  BestCandidate variance, min_error, entropy, moments;
  double w1 = 0.0;
  double m1 = 0.0;
  double q1 = 0.0;
  // Candidates are the occurring levels below gmax; an empty level cannot
  // split the classes differently from the occurring level below it.
  for (size_t c = 0; c + 1 < occurring.size(); ++c) {
    const int i = occurring[c];
    for (int k = c == 0 ? gmin : occurring[c - 1] + 1; k <= i; ++k) {
      w1 += p[k];
      m1 += k * p[k];
      q1 += double(k) * k * p[k];
    }
    const double w2 = n - w1;
    const double m2 = m - m1;
    const double q2 = q - q1;
    const double s1 = q1 / w1 - (m1 * m1 / w1) / w1;
    const double s2 = q2 / w2 - (m2 * m2 / w2) / w2;

    variance.offer(i, -(s1 * w1 + s2 * w2));

    if (s1 > 0 && s2 > 0) {
      min_error.offer(i, w1 * std::log(w1 / std::sqrt(s1)) + w2 * std::log(w2 / std::sqrt(s2)));
    }

    const int* split = occurring.data() + c + 1;
    entropy.offer(i, -entropy_term(p, occurring.data(), split, w1) -
                         entropy_term(p, split, occurring.data() + occurring.size(), w2));

    // Counts and squared distances are integers far below 2^53, so these
    // expansions of the two second moments about i are exact.
    const double a = double(i) * i * w1 - 2.0 * i * m1 + q1;
    const double b = (q - q1) - 2.0 * i * (m - m1) + double(i) * i * (n - w1);
    moments.offer(i, a + b > 0 ? -std::fabs((a - b) / (a + b)) : 0.0);
  }

  int t = -1;
  switch (method) {
    case 1:
      t = variance.level;
      break;
    case 2:
      t = min_error.level;
      break;
    case 3:
      t = entropy.level;
      break;
    case 4:
      t = moments.level;
      break;
    default: {
      int sum = 0;
      int count = 0;
      for (const BestCandidate* best : {&variance, &min_error, &entropy, &moments}) {
        if (best->level < 0) continue;
        sum += best->level;
        ++count;
      }
      t = count > 0 ? sum / count : (gmin + gmax) / 2;
    }
  }
  return gmin < t && t < gmax ? t : (gmin + gmax) / 2;
}

int OptimalThreshold(Image& image, int method, const ThresholdBox* box, const Image* contrast_mask) {
  if (!image.IsValid()) return 0;
  if (image.GetBpp() != 8) {
    image.SetLastError("OptimalThreshold works only on 8 bit images");
    return -1;
  }
  if (contrast_mask && !is_grey_image_like(*contrast_mask, image)) {
    image.SetLastError("OptimalThreshold invalid ContrastMask");
    return -1;
  }
  const int64_t width = image.GetWidth();
  const int64_t height = image.GetHeight();
  int64_t x0 = 0, x1 = width, y0 = 0, y1 = height;
  if (box) {
    x0 = std::max<int64_t>(box->left, 0);
    x1 = std::min<int64_t>(box->right, width);
    y0 = std::max<int64_t>(box->bottom, 0);
    y1 = std::min<int64_t>(box->top, height);
  }
  if (x0 >= x1 || y0 >= y1) return -1;

  std::array<uint64_t, 256> counts{};
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = image.GetBits(static_cast<uint32_t>(y));
    const uint8_t* mask = contrast_mask ? contrast_mask->GetBits(static_cast<uint32_t>(y)) : nullptr;
    for (int64_t x = x0; x < x1; ++x) {
      if (!mask || mask[x]) ++counts[row[x]];
    }
  }
  GreyHistogram p;
  for (size_t v = 0; v < p.size(); ++v) p[v] = static_cast<double>(counts[v]);
  return optimal_threshold_of_histogram(p, method);
}
