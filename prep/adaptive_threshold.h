// Black and white by an adaptive threshold: a global optimal threshold is
// blended with the optimal threshold of each square box, and the grid of box
// thresholds is enlarged bilinearly into one threshold per pixel, so that
// uneven lighting does not swallow dark strokes on light ground.
#pragma once

#include <array>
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

// The box size and balance AdaptiveThreshold works with: boxes of at least
// 8 pixels, a balance clamped to 0..1 (one that is not a number counts as 0).
int usable_box_size(int box_size);
float usable_balance(float balance);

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

// The steps of fill_threshold_grid and AdaptiveThreshold, for callers that
// see the image's rows arrive one box row at a time.

// The grid of fill_threshold_grid for a W x H image: an 8-bit grey image of
// ceil(W / box_size) x ceil(H / box_size) cells. False when memory is short.
bool create_threshold_grid(uint32_t width, uint32_t height, int box_size, Image& grid);

// Counts of an image's pixels per grey level.
using GreyCounts = std::array<uint64_t, 256>;

// The local thresholds of box row `box_row` (from the bottom) of an 8-bit
// grey image into the same row of `grid`, unblended, and the box row's
// counts added to `all`. Arguments as for fill_threshold_grid. False when a
// threshold cannot be found.
bool box_row_thresholds(const Image& grey, int method, int box_size, const Image* contrast_mask, uint32_t box_row,
                        Image& grid, GreyCounts& all);

// Blends every local threshold of `grid` with the global threshold of the
// whole image's counts. False when no global threshold can be found.
bool blend_with_global(const GreyCounts& all, int method, int bias, float balance, Image& grid);

// Replaces an 8-bit grey image by its 1-bit result against the threshold
// surface of the blended grid. False, the image left grey, when memory is
// short.
bool threshold_against_grid(Image& grey, const Image& grid, int box_size);

// The threshold surface of a W x H image: the grid enlarged bilinearly to
// (cells x box_size) in each direction, a cell's value sitting at the
// bottom-left pixel of its box, cut to columns 0..W-1 and the topmost H rows.
// `box_size` at least 8. False when memory is short.
bool make_threshold_surface(const Image& grid, int box_size, uint32_t width, uint32_t height, Image& surface);
