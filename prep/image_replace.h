// Small helpers shared by the preparation steps: checking a companion image
// (mask, surface) and letting a freshly built image take an image's place.
#pragma once

#include "imaging/image.h"

// An 8-bit grey image of the same width and height as `image`.
bool is_grey_image_like(const Image& candidate, const Image& image);

// Moves `replacement`'s pixels and palette into `image`; the image keeps its
// last-error text, progress and escape flag, since it stays the same object
// for its owner.
void take_place(Image& image, Image&& replacement);
