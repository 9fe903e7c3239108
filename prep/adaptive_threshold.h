// Black and white by an adaptive threshold: a global optimal threshold is
// blended with the optimal threshold of each square box, and the grid of box
// thresholds is enlarged bilinearly into one threshold per pixel, so that
// uneven lighting does not swallow dark strokes on light ground.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// Replaces the image by its 1-bit black-and-white result. `method` as for
// OptimalThreshold; `box_size` below 8 counts as 8; when `contrast_mask` is
// given only pixels whose mask value is not 0 enter the histograms; `bias` is
// added to every blended box threshold; `balance` (clamped to 0..1) is the
// weight of the global threshold. False for an image without pixels, or with
// "AdaptiveThreshold invalid ContrastMask" for a mask that is not a grey image
// of the image's size (the image untouched); any later failure leaves the
// image grey.
bool AdaptiveThreshold(Image& image, int method, int box_size, const Image* contrast_mask, int bias,
                       float balance);

// The blended threshold of one box: balance * global + (1 - balance) * local
// + bias in double precision, clamped to 0..255 and truncated.
uint8_t blend_thresholds(int global, int local, int bias, float balance);

// Fills the grid of blended box thresholds of an 8-bit grey image: cell
// (i, j) for box column i and box row j (rows from the bottom). `grid` is a
// grey image of ceil(W / box_size) x ceil(H / box_size) cells, box_size at
// least 8, `contrast_mask` none or a grey image of the image's size. False
// when a threshold cannot be found (nothing counted).
bool fill_threshold_grid(const Image& grey, int method, int box_size, const Image* contrast_mask, int bias,
                         float balance, Image& grid);

// The threshold surface of a W x H image: the grid enlarged bilinearly to
// (cells x box_size) in each direction, a cell's value sitting at the
// bottom-left pixel of its box, cut to columns 0..W-1 and the topmost H rows.
// `box_size` at least 8. False when memory is short.
bool make_threshold_surface(const Image& grid, int box_size, uint32_t width, uint32_t height, Image& surface);
