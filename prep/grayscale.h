// Grey conversion: every colour becomes (117 blue + 601 green + 306 red) >> 10
// and the image becomes 8 bits per pixel with the grey palette.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// False for an image without pixels, or when memory for the grey image is
// short (its allocation's text is left in the last-error text). A grey image
// comes out unchanged.
bool GrayScale(Image& image);

// One row of a 24-bit image (blue, green, red) as grey levels.
void grey_row_from_true_colour(const uint8_t* bgr, uint32_t width, uint8_t* grey);
