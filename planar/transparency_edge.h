// Whether an index raster is an icon whose transparency has a long edge:
// its drawn pixels that border a transparent one (4-connected) make up at
// least 2 % of its pixels. There every pixel along the edge shows: a
// drawing that moves the edge by a fraction of a pixel here and there
// covers or uncovers more than 1 % of the transparent or the opaque pixels.
// Measured on icons with alpha from Debian's themes: from 256 pixels up the
// edge is 0.5 to 1.2 % of the image, a 128-pixel icon's 2.6 %, icons of 32
// and 48 pixels drawn in one-pixel steps 6 to 11 %; a screenshot with a few
// transparent pixels has next to none.
#pragma once

#include <cstdint>

bool has_long_transparency_edge(const std::uint8_t* pixels, int width, int height, int transparent_index);
