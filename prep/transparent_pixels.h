// Transparency carried through colour reduction: which pixels of an image
// with an alpha plane are transparent, and the palette index that marks
// them once the image is reduced, so that the tracing side leaves them out
// of every layer.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/image.h"

// Alpha below this is transparent: the pixel is less than half covered.
inline constexpr uint8_t kOpaqueAlpha = 128;

// The colour of a transparent entry the palette had no use for, which
// viewers of the prepared raster show: the colour key sprite tools use.
inline constexpr RGBQuad kTransparentEntryColor{255, 0, 255, 0};

// One byte per pixel, row y (from the bottom) at y * width, 1 where the
// pixel is transparent; empty when the image has no alpha plane or no
// transparent pixel.
std::vector<uint8_t> TransparentPixels(const Image& image);

// Gives the transparent pixels of a reduced palette image an index of their
// own and makes it the image's transparent index. An image of 2 or 16
// entries is widened to 8 bits and takes the next entry, in
// kTransparentEntryColor; a 256-entry image (the grey levels of the
// 256-colour mode) has no entry to spare and takes its last, 255: white,
// which that mode leaves to the page anyway. Nothing happens without
// transparent pixels. False with a last-error text when memory is short;
// the image is then unchanged.
bool MarkTransparentPixels(Image& image, const std::vector<uint8_t>& transparent);
