/*
 * Converts an image to 8-bit grey with the grey palette. An 8-bit palette image has each index
 * remapped in place through a table of its palette's grey levels. A 24-bit image is rebuilt row by
 * row in bands. A packed 1- or 4-bit image is unpacked through the same table into a new image,
 * which then takes the original's place.
 */
#include "prep/grayscale.h"

#include <array>
#include <cstdint>
#include <utility>

#include "prep/image_replace.h"
#include "prep/row_bands.h"

namespace {

// The weights sum to 1024, so the shift truncates and grey maps to itself.
uint8_t grey_level(uint8_t blue, uint8_t green, uint8_t red) {
  // Pure red (255, 0, 0) gives 306 * 255 = 78030, and 78030 >> 10 = 76.
  return static_cast<uint8_t>((117u * blue + 601u * green + 306u * red) >> 10);
}

std::array<uint8_t, 256> palette_grey_levels(const Image& image) {
  // Zero-filled, so an index beyond the palette's colour count reads as black; the loop also stops
  // at 256 entries.
  std::array<uint8_t, 256> levels{};
  for (uint32_t i = 0; i < image.GetNumColors() && i < levels.size(); ++i) {
    const RGBQuad c = image.GetPaletteColor(i);
    levels[i] = grey_level(c.blue, c.green, c.red);
  }
  return levels;
}

void grey_rows_from_true_colour(const Image& image, Image& grey) {
  const uint32_t width = image.GetWidth();
  // Each band writes only its own rows of `grey`; the third argument of the callback is not
  // needed.
  for_each_row_band(image.GetHeight(), width, [&](uint32_t first, uint32_t end, uint32_t) {
    for (uint32_t y = first; y < end; ++y) grey_row_from_true_colour(image.GetBits(y), width, grey.GetBits(y));
  });
}

// 1 or 4 bits per pixel, leftmost pixel in the high bits of each byte.
void grey_rows_from_packed(const Image& image, const std::array<uint8_t, 256>& levels, Image& grey) {
  const uint32_t width = image.GetWidth();
  const int bpp = image.GetBpp();
  const int per_byte = 8 / bpp;
  const unsigned mask = (1u << bpp) - 1;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* src = image.GetBits(y);
    uint8_t* dst = grey.GetBits(y);
    for (uint32_t x = 0; x < width; ++x) {
      // With 4 bits, x = 0 takes shift 4 (high nibble) and x = 1 takes shift 0; with 1 bit, x = 0
      // shifts by 7 and x = 7 by 0.
      const int shift = 8 - bpp * (1 + static_cast<int>(x % per_byte));
      dst[x] = levels[(src[x / per_byte] >> shift) & mask];
    }
  }
}

}  // namespace

void grey_row_from_true_colour(const uint8_t* bgr, uint32_t width, uint8_t* grey) {
  for (uint32_t x = 0; x < width; ++x, bgr += 3) grey[x] = grey_level(bgr[0], bgr[1], bgr[2]);
}

bool GrayScale(Image& image) {
  if (!image.IsValid()) return false;
  if (image.GetBpp() == 8) {
    if (image.IsGrayScale()) return true;
    const std::array<uint8_t, 256> levels = palette_grey_levels(image);
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      uint8_t* row = image.GetBits(y);
      for (uint32_t x = 0; x < image.GetWidth(); ++x) row[x] = levels[row[x]];
    }
    // After the remap each index equals its level, so the grey palette makes the index the colour.
    image.SetGrayPalette();
    return true;
  }
  Image grey;
  if (!grey.Create(image.GetWidth(), image.GetHeight(), 8)) {
    // The allocation's error text goes to the caller's image, which is otherwise left unchanged.
    image.SetLastError(grey.GetLastError());
    return false;
  }
  grey.SetGrayPalette();
  if (image.GetBpp() == 24) {
    grey_rows_from_true_colour(image, grey);
  } else {
    grey_rows_from_packed(image, palette_grey_levels(image), grey);
  }
  take_place(image, std::move(grey));
  return true;
}
