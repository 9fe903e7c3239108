// The per-pixel decision against a threshold surface.
#pragma once

#include "imaging/image.h"

// Replaces the image by its 1-bit result (palette entry 0 black, 1 white):
// a pixel is white when its grey level is greater than the surface value at
// the same place, black otherwise. A 1-bit image is left as it is (true).
// False for an image without pixels, no surface, a surface that is not a
// grey image of the image's size ("invalid ThresholdMask"), or memory short
// for the result (the allocation's text).
bool Threshold(Image& image, const Image* surface);
