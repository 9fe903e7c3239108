// The optimal threshold of a grey histogram: the mean of four criteria
// (within-class variance, minimum error, maximum entropy, moment balance),
// or one of them alone.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/image.h"

// Columns left <= x < right, rows bottom <= y < top (rows count from the
// bottom, so top lies above bottom).
struct ThresholdBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Pixel counts per grey level.
using GreyHistogram = std::array<double, 256>;

// Method 1 within-class variance, 2 minimum error, 3 maximum entropy,
// 4 moment balance, any other value the mean of the four.
// Returns 0..255; -1 when the histogram counts nothing.
int optimal_threshold_of_histogram(const GreyHistogram& p, int method);

// The threshold of the image's pixels inside `box` (clipped to the image;
// the whole image when null), counting only pixels whose `contrast_mask`
// value is not 0 when a mask is given. The pixel values are taken as grey
// levels. 0 for an image without pixels; -1 for an image that is not 8 bits
// per pixel or a mask that is not a grey image of the same size (both with a
// last-error text), or an empty region or nothing counted.
int OptimalThreshold(Image& image, int method, const ThresholdBox* box, const Image* contrast_mask);
