// The per-pixel decision against a threshold surface.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// Replaces the image by its 1-bit result (palette entry 0 black, 1 white):
// a pixel is white when its grey level is greater than the surface value at
// the same place, black otherwise. A 1-bit image is left as it is (true).
// False for an image without pixels, no surface, a surface that is not a
// grey image of the image's size ("invalid ThresholdMask"), or memory short
// for the result (the allocation's text).
bool Threshold(Image& image, const Image* surface);

// The empty 1-bit result for an image of the given size: palette entry 0
// black, 1 white. False with the allocation's text in `error_to`.
bool create_black_and_white(uint32_t width, uint32_t height, Image& result, Image& error_to);

// One row of the decision: bit x of `out` (most significant bit first) is 1,
// white, when grey[x] > limit[x].
void threshold_row(const uint8_t* grey, const uint8_t* limit, uint32_t width, uint8_t* out);
