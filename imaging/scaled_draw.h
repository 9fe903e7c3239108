// Scaled drawing of an image into a plain block of 32-bit pixels, so that a
// window system can show the result without the kit knowing about it.
#pragma once

#include <cstddef>
#include <cstdint>

class Image;

// Pixels 0xFFRRGGBB, top row first, `stride` pixels from one row to the next.
struct PixelCanvas {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
};

// Draws the whole image stretched into the rectangle (x, y, width, height)
// of the canvas, clipped to the canvas. With smoothing, an enlarged image is
// interpolated between neighbouring pixels and a reduced one averaged over
// the area each canvas pixel covers; without it, each canvas pixel takes the
// nearest image pixel. Returns 0 and draws nothing when the image is empty
// or the width or height is not positive; 1 otherwise.
int Draw(const Image& image, PixelCanvas& canvas, int x, int y, int width, int height, bool smooth);
