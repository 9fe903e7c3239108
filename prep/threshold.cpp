#include "prep/threshold.h"

#include <cstdint>
#include <utility>

#include "prep/grayscale.h"
#include "prep/image_replace.h"
#include "prep/row_bands.h"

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
  if (!result.Create(image.GetWidth(), image.GetHeight(), 1)) {
    image.SetLastError(result.GetLastError());
    return false;
  }
  result.SetPaletteColor(0, RGBQuad{0, 0, 0, 0});
  result.SetPaletteColor(1, RGBQuad{255, 255, 255, 0});
  const uint32_t width = image.GetWidth();
  for_each_row_band(image.GetHeight(), width, [&](uint32_t first, uint32_t end_row, uint32_t) {
    for (uint32_t y = first; y < end_row; ++y) {
      const uint8_t* grey = image.GetBits(y);
      const uint8_t* limit = surface->GetBits(y);
      uint8_t* out = result.GetBits(y);
      for (uint32_t x = 0; x < width; x += 8) {
        uint8_t byte = 0;
        const uint32_t end = x + 8 < width ? x + 8 : width;
        for (uint32_t k = x; k < end; ++k) byte |= static_cast<uint8_t>((grey[k] > limit[k]) << (7 - (k - x)));
        out[x / 8] = byte;
      }
    }
  });
  take_place(image, std::move(result));
  return true;
}
