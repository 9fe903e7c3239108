/*
 * Builds test images in code and moves them to and from PNM files shared with the reference
 * script. The builders call a per-pixel callback with y counted from the bottom and write through
 * the image's pixel setters. `noise` gives repeatable grain, and `scan_level` uses it to draw a
 * page-like grey level. PNM files store the top row first while these images keep row 0 at the
 * bottom, so every writer and reader flips the rows; `indexes` and the readers both put row 0
 * first, which lets their vectors be compared directly.
 */
#include "prep_images.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace prep_test {

uint8_t noise(uint32_t x, uint32_t y, uint32_t seed) {
  // x fills the high 32 bits and y the low 32. The seed adds a multiple of the constant, scaled by
  // seed + 1, so seed 0 shifts the input too.
  uint64_t z = (uint64_t{x} << 32 | y) + 0x9e3779b97f4a7c15ull * (seed + 1);
  // Two xor-shift-multiply rounds and a final xor-shift spread every input bit over the word. The
  // top 8 bits are returned, so the same (x, y, seed) always gives the same value in 0..255.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return static_cast<uint8_t>((z ^ (z >> 31)) >> 56);
}

Image grey_image(uint32_t width, uint32_t height, const std::function<uint8_t(uint32_t, uint32_t)>& level) {
  Image image;
  image.Create(width, height, 8);
  // With the grey palette, a pixel's index equals its grey level, so `level` returns the index
  // directly.
  image.SetGrayPalette();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) image.SetPixelIndex(int32_t(x), int32_t(y), level(x, y));
  return image;
}

Image true_colour_image(uint32_t width, uint32_t height, const std::function<RGBQuad(uint32_t, uint32_t)>& color) {
  Image image;
  image.Create(width, height, 24);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) image.SetPixelColor(int32_t(x), int32_t(y), color(x, y));
  return image;
}

// Only the first palette.size() entries are set. `index` must stay below 2^bpp, because the value
// is stored as it is.
Image palette_image(uint32_t width, uint32_t height, int bpp, const std::vector<RGBQuad>& palette,
                    const std::function<uint8_t(uint32_t, uint32_t)>& index) {
  Image image;
  image.Create(width, height, bpp);
  for (uint32_t i = 0; i < palette.size(); ++i) image.SetPaletteColor(i, palette[i]);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) image.SetPixelIndex(int32_t(x), int32_t(y), index(x, y));
  return image;
}

uint8_t scan_level(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t seed) {
  const double u = double(x) / width;
  const double v = double(y) / height;
  // The ground runs from 225 at x = 0, y = 0 down toward 225 - 110 - 45 = 70 at the far corner.
  double ground = 225 - 110 * u * u - 45 * v;  // a shadow towards one corner
  // Strokes: horizontal lines of "text" of two weights, and a few blocks.
  const bool line = (y / 3) % 6 == 1 && (x / 5 + y / 18 + seed) % 7 != 0;
  // These heavier strokes lie in the 3 rows just above the lines, so they never overlap a line; a
  // block can overlap them, giving 0.35 * 0.6.
  const bool heavy = (y / 3) % 6 == 2 && (x / 9 + seed) % 5 < 2;
  const bool block = (x * 7 + seed) % 61 < 6 && (y * 3) % 53 < 9;
  if (line || block) ground *= 0.35;
  if (heavy) ground *= 0.6;
  // The grain runs from -128 / 6 to 127 / 6, that is about -21.3 to +21.2. The clamped sum is then
  // truncated to an integer.
  const double grain = (noise(x, y, seed) - 128) / 6.0;
  return static_cast<uint8_t>(std::clamp(ground + grain, 0.0, 255.0));
}

// Indexes in row-major order from row 0, the bottom row, which is the same layout the two readers
// return.
std::vector<uint8_t> indexes(const Image& image) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    for (uint32_t x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetPixelIndex(int32_t(x), int32_t(y)));
  return out;
}

void write_ppm(const Image& image, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  // PPM header: magic, size, and a maximum value of 255. The pixel bytes follow in red, green,
  // blue order.
  out << "P6\n" << image.GetWidth() << ' ' << image.GetHeight() << "\n255\n";
  // `row-- > 0` counts from height - 1 down to 0 without unsigned wrap, so a zero height writes no
  // rows.
  for (uint32_t row = image.GetHeight(); row-- > 0;) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const RGBQuad c = image.GetPixelColor(int32_t(x), int32_t(row));
      out.put(char(c.red)).put(char(c.green)).put(char(c.blue));
    }
  }
}

void write_pgm(const Image& image, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << image.GetWidth() << ' ' << image.GetHeight() << "\n255\n";
  for (uint32_t row = image.GetHeight(); row-- > 0;)
    for (uint32_t x = 0; x < image.GetWidth(); ++x) out.put(char(image.GetPixelIndex(int32_t(x), int32_t(row))));
}

std::vector<uint8_t> read_pgm_levels(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // Skips the single whitespace byte after the maximum value so that the read starts at the first
  // pixel byte.
  in.get();
  // A wrong magic, size or maximum value, or a failed header parse, gives an empty vector.
  if (!in || magic != "P5" || w != width || h != height || maxval != 255) return {};
  std::vector<char> top_first(size_t{width} * height);
  if (!in.read(top_first.data(), std::streamsize(top_first.size()))) return {};
  std::vector<uint8_t> levels(top_first.size());
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t x = 0; x < width; ++x)
      levels[size_t{height - 1 - row} * width + x] = uint8_t(top_first[size_t{row} * width + x]);
  return levels;
}

std::vector<uint8_t> read_pbm_as_white(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  uint32_t w = 0, h = 0;
  in >> magic >> w >> h;
  in.get();
  if (!in || magic != "P4" || w != width || h != height) return {};
  // Each PBM row is padded to whole bytes: a width of 17 takes 3 bytes.
  const size_t row_bytes = (width + 7) / 8;
  std::vector<char> packed(row_bytes * height);
  if (!in.read(packed.data(), std::streamsize(packed.size()))) return {};
  std::vector<uint8_t> white(size_t{width} * height);
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      // Bits are read most significant first, so x = 9 is bit 6 of byte 1.
      const bool black = (uint8_t(packed[row * row_bytes + x / 8]) >> (7 - x % 8)) & 1;
      // In PBM a set bit is black, so it is inverted to 0 here, and an unset bit becomes white
      // (1).
      white[size_t{y} * width + x] = black ? 0 : 1;
    }
  }
  return white;
}

}  // namespace prep_test
