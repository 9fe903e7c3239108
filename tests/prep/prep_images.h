// Images drawn in code for the preparation tests, and their exchange with the
// reference script as PNM files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "imaging/image.h"

namespace prep_test {

// Deterministic noise in 0..255 for a pixel and a seed.
uint8_t noise(uint32_t x, uint32_t y, uint32_t seed);

// An 8-bit grey image; `level(x, y)` with y counted from the bottom.
Image grey_image(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& level);
// A 24-bit image; `color(x, y)` with y counted from the bottom.
Image true_colour_image(uint32_t width, uint32_t height, const std::function<RGBQuad(uint32_t, uint32_t)>& color);
// A palette image of 1, 4 or 8 bits per pixel.
Image palette_image(uint32_t width, uint32_t height, int bpp, const std::vector<RGBQuad>& palette,
                    const std::function<uint8_t(uint32_t, uint32_t)>& index);

// A scan-like page: light ground under lighting that falls off across the
// page, grain, and dark strokes and blocks of varying weight.
uint8_t scan_level(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t seed);

// Pixel indexes of a palette image, row 0 first.
std::vector<uint8_t> indexes(const Image& image);

// Binary PPM (the pixels' colours) or PGM of a grey image, top row first.
void write_ppm(const Image& image, const std::filesystem::path& path);
void write_pgm(const Image& image, const std::filesystem::path& path);
// A binary PGM read back as levels, row 0 at the bottom; empty when the
// file is not one of the given size.
std::vector<uint8_t> read_pgm_levels(const std::filesystem::path& path, uint32_t width, uint32_t height);
// A binary PBM read back as white (1) / black (0) per pixel, row 0 at the
// bottom; empty when the file is not one of the given size.
std::vector<uint8_t> read_pbm_as_white(const std::filesystem::path& path, uint32_t width, uint32_t height);

}  // namespace prep_test
