// Images handed over as pixels in memory rather than as a file (the Python
// module's arrays): they become the image a decoder would deliver for the
// same pixels saved as PNG, so they convert exactly as that file does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

// `pixels` holds `height` rows of `width` pixels, top row first, each row
// `row_stride` bytes apart; a pixel is `channels` bytes: 1 grey (an 8-bit
// grey image), 3 red, green, blue (24-bit), 4 the same with alpha, treated
// as the image's load transparency setting says (flattened onto white
// unless set). False with the image's last-error text set when the size or
// the channel count is refused.
bool ImportPixels(Image& image, const uint8_t* pixels, uint32_t width, uint32_t height, int channels,
                  size_t row_stride);
