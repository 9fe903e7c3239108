// Colour reduction: an image of deeper pixels mapped, pixel by pixel and
// without error diffusion, onto the standard palette of a smaller depth.
#pragma once

#include "imaging/image.h"

// Reduces the image to `bpp` bits per pixel (1, 4 or 8) on the standard
// palette of that depth, each pixel taking the nearest entry, every entry
// taking part. True when the image already has that depth (it is left as it
// is, palette included). False for an image without pixels; with "DecreaseBpp:
// target BPP greater than source BPP" when the image has fewer bits; with the
// creation's text when the reduced image cannot be made. The image is
// unchanged on failure. When the escape flag is set the rows not yet
// converted stay 0 and the image is still replaced.
bool DecreaseBpp(Image& image, int bpp);
