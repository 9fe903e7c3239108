#include "prep/decrease_bpp.h"

#include <utility>

#include "prep/image_replace.h"
#include "prep/standard_palette.h"

bool DecreaseBpp(Image& image, int bpp) {
  if (!image.IsValid()) return false;
  if (image.GetBpp() < bpp) {
    image.SetLastError("DecreaseBpp: target BPP greater than source BPP");
    return false;
  }
  if (image.GetBpp() == bpp) return true;

  Image reduced;
  if (!reduced.Create(image.GetWidth(), image.GetHeight(), bpp)) {
    image.SetLastError(reduced.GetLastError());
    return false;
  }
  SetStdPalette(reduced);
  const auto width = static_cast<int32_t>(image.GetWidth());
  const auto height = static_cast<int32_t>(image.GetHeight());
  for (int32_t y = 0; y < height; ++y) {
    if (image.GetEscape()) break;
    image.SetProgress(static_cast<int32_t>(int64_t{y} * 100 / height));
    for (int32_t x = 0; x < width; ++x) {
      reduced.SetPixelIndex(x, y, GetNearestIndex(reduced, image.GetPixelColor(x, y)));
    }
  }
  take_place(image, std::move(reduced));
  return true;
}
