#include "prep/decrease_bpp.h"

#include <array>
#include <utility>
#include <vector>

#include "prep/image_replace.h"
#include "prep/row_bands.h"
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
  const uint32_t height = image.GetHeight();
  // Bands of rows on every core, each with a nearest-colour cache of its
  // own: a cached answer is the answer a search gives, so the indexes are
  // those of one pass, and the last band leaves the cache as one pass would.
  // The first band's rows stand for the progress of all.
  std::array<Image::NearestColorCache, kMaxRowBands> caches{};
  uint32_t last_band = 0;
  const std::vector<RGBQuad>& palette = reduced.GetPalette();
  for_each_row_band(height, static_cast<uint64_t>(width), [&](uint32_t first, uint32_t end, uint32_t band) {
    if (end == height) last_band = band;
    for (uint32_t y = first; y < end; ++y) {
      if (image.GetEscape()) break;
      if (band == 0) image.SetProgress(static_cast<int32_t>(int64_t{y} * 100 / end));
      const auto row = static_cast<int32_t>(y);
      for (int32_t x = 0; x < width; ++x) {
        reduced.SetPixelIndex(x, row, nearest_palette_index(palette, caches[band], image.GetPixelColor(x, row)));
      }
    }
  });
  reduced.nearest_color_cache() = caches[last_band];
  take_place(image, std::move(reduced));
  return true;
}
