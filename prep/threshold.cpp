/*
 * Binarizes an image against a limit image of the same size, one limit per pixel. Threshold first
 * makes the image grey and allocates the 1-bit result. It then fills the result in bands of rows
 * on several threads through threshold_row, and only at the end puts the result in the image's
 * place.
 */
#include "prep/threshold.h"

#include <cstdint>
#include <utility>

#include "prep/grayscale.h"
#include "prep/image_replace.h"
#include "prep/row_bands.h"

bool create_black_and_white(uint32_t width, uint32_t height, Image& result, Image& error_to) {
  if (!result.Create(width, height, 1)) {
    error_to.SetLastError(result.GetLastError());
    return false;
  }
  result.SetPaletteColor(0, RGBQuad{0, 0, 0, 0});
  result.SetPaletteColor(1, RGBQuad{255, 255, 255, 0});
  return true;
}

void threshold_row(const uint8_t* grey, const uint8_t* limit, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; x += 8) {
    uint8_t byte = 0;
    const uint32_t end = x + 8 < width ? x + 8 : width;
    // Pixel k lands in bit 7 - (k - x). With width 10, the second byte holds pixels 8 and 9 in
    // bits 7 and 6, and its low six bits stay 0.
    for (uint32_t k = x; k < end; ++k) byte |= static_cast<uint8_t>((grey[k] > limit[k]) << (7 - (k - x)));
    out[x / 8] = byte;
  }
}

bool Threshold(Image& image, const Image* surface) {
  if (!image.IsValid()) return false;
  if (image.GetBpp() == 1) return true;
  if (!surface) return false;
  if (!is_grey_image_like(*surface, image)) {
    image.SetLastError("invalid ThresholdMask");
    return false;
  }
  if (!GrayScale(image)) return false;

  Image result;
  if (!create_black_and_white(image.GetWidth(), image.GetHeight(), result, image)) return false;
  const uint32_t width = image.GetWidth();
  for_each_row_band(image.GetHeight(), width, [&](uint32_t first, uint32_t end, uint32_t) {
    for (uint32_t y = first; y < end; ++y) threshold_row(image.GetBits(y), surface->GetBits(y), width, result.GetBits(y));
  });
  take_place(image, std::move(result));
  return true;
}
