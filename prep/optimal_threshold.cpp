#include "prep/optimal_threshold.h"

#include <algorithm>
#include <cmath>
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

// ln of a pixel count. Counts are whole numbers, and those of a 64 x 64 box
// never exceed 4096, so a table gives exactly what std::log gives without
// its cost; larger counts (the whole image's) are computed.
double ln_count(double count) {
  static const std::vector<double> table = [] {
    std::vector<double> values(4097);
    for (size_t k = 0; k < values.size(); ++k) values[k] = std::log(static_cast<double>(k));
    return values;
  }();
  return count < static_cast<double>(table.size()) ? table[static_cast<size_t>(count)] : std::log(count);
}

// The maximum-entropy value of the split after levels[c]: minus the sums of
// p[k] * ln(p[k] / w) / w over each class, each summed in increasing k.
double summed_entropy(const GreyHistogram& p, const std::vector<int>& levels, size_t c, double w1, double w2) {
  double dark = 0.0;
  for (size_t k = 0; k <= c; ++k) dark += p[levels[k]] * std::log(p[levels[k]] / w1) / w1;
  double light = 0.0;
  for (size_t k = c + 1; k < levels.size(); ++k) light += p[levels[k]] * std::log(p[levels[k]] / w2) / w2;
  return -dark - light;
}

// The summed values cost a logarithm per level and candidate. The same value
// in closed form, (ln w1 - P1 / w1) + (ln w2 - P2 / w2) with P the sums of
// p ln p over each class, costs two logarithms per candidate but rounds
// differently: for up to 2^28 pixels and 256 levels the two stay within about
// 1e-11 of each other. So only the candidates whose closed form lies within
// twice that (and a wide safety factor) of the best one are summed, and the
// first best of those is the first best of all candidates.
constexpr double kEntropyMargin = 1e-7;

// Best level for the maximum-entropy criterion; the candidates are
// levels[0 .. size - 2], the whole histogram counts n pixels.
int max_entropy_level(const GreyHistogram& p, const std::vector<int>& levels, double n) {
  const size_t candidates = levels.size() - 1;
  std::vector<double> dark_weight(candidates);
  std::vector<double> dark_plogp(candidates);
  std::vector<double> light_plogp(candidates);
  double w = 0.0;
  double sum = 0.0;
  for (size_t c = 0; c < candidates; ++c) {
    w += p[levels[c]];
    sum += p[levels[c]] * ln_count(p[levels[c]]);
    dark_weight[c] = w;
    dark_plogp[c] = sum;
  }
  sum = 0.0;
  for (size_t c = candidates; c-- > 0;) {
    sum += p[levels[c + 1]] * ln_count(p[levels[c + 1]]);
    light_plogp[c] = sum;
  }
  std::vector<double> closed(candidates);
  double best = 0.0;
  for (size_t c = 0; c < candidates; ++c) {
    const double w1 = dark_weight[c];
    const double w2 = n - w1;
    closed[c] = (ln_count(w1) - dark_plogp[c] / w1) + (ln_count(w2) - light_plogp[c] / w2);
    if (c == 0 || closed[c] > best) best = closed[c];
  }
  BestCandidate entropy;
  for (size_t c = 0; c < candidates; ++c) {
    if (closed[c] < best - kEntropyMargin) continue;
    entropy.offer(levels[c], summed_entropy(p, levels, c, dark_weight[c], n - dark_weight[c]));
  }
  return entropy.level;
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

  BestCandidate variance, min_error, moments;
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

    // Counts and squared distances are integers far below 2^53, so these
    // expansions of the two second moments about i are exact.
    const double a = double(i) * i * w1 - 2.0 * i * m1 + q1;
    const double b = (q - q1) - 2.0 * i * (m - m1) + double(i) * i * (n - w1);
    moments.offer(i, a + b > 0 ? -std::fabs((a - b) / (a + b)) : 0.0);
  }

  const int entropy_level = max_entropy_level(p, occurring, n);

  int t = -1;
  switch (method) {
    case 1:
      t = variance.level;
      break;
    case 2:
      t = min_error.level;
      break;
    case 3:
      t = entropy_level;
      break;
    case 4:
      t = moments.level;
      break;
    default: {
      int sum = 0;
      int count = 0;
      for (const int level : {variance.level, min_error.level, entropy_level, moments.level}) {
        if (level < 0) continue;
        sum += level;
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
