// The fixed palettes a colour reduction maps onto, and the nearest-colour
// search over an image's palette.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

// Overwrites the palette of a 1-, 4- or 8-bit image with the standard
// palette of its depth (black and white; the 16 basic colours; the 256-colour
// table) and clears the nearest-colour cache. An image without pixels is
// left alone; a 24-bit image keeps its (empty) palette but loses its cache.
void SetStdPalette(Image& image);

// The standard palette entry `index` of a depth (1, 4 or 8 bits); black for
// any other depth or an index beyond the palette.
RGBQuad standard_palette_color(int bpp, uint32_t index);

// The index of the palette entry nearest to `color` by squared distance over
// red, green and blue; ties go to the lowest index. 0 for an image without
// pixels or palette. Remembers the last colour asked for, so that runs of
// one colour cost a single comparison.
uint8_t GetNearestIndex(Image& image, RGBQuad color);

// The same search over `palette` with a cache of the caller's, for searches
// that run on several threads at once.
uint8_t nearest_palette_index(const std::vector<RGBQuad>& palette, Image::NearestColorCache& cache, RGBQuad color);
