#include "prep/decrease_bpp.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "prep/image_replace.h"
#include "prep/row_bands.h"
#include "prep/standard_palette.h"

namespace {

// The nearest entry for each colour a band meets, kept in a small table keyed
// by the colour: a remembered answer is the answer the search gives, since
// the palette does not change during a reduction.
class NearestIndexMemo {
 public:
  explicit NearestIndexMemo(const std::vector<RGBQuad>& palette) : palette_(palette) { keys_.fill(kEmpty); }

  uint8_t index_of(uint32_t bgr) {
    const uint32_t slot = (bgr * 2654435761u) >> (32 - kSlotBits);
    if (keys_[slot] != bgr) {
      Image::NearestColorCache fresh;
      const RGBQuad color{static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8), static_cast<uint8_t>(bgr >> 16), 0};
      keys_[slot] = bgr;
      indexes_[slot] = nearest_palette_index(palette_, fresh, color);
    }
    return indexes_[slot];
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr uint32_t kEmpty = 0xffffffff;  // no 24-bit colour
  const std::vector<RGBQuad>& palette_;
  std::array<uint32_t, 1u << kSlotBits> keys_;
  std::array<uint8_t, 1u << kSlotBits> indexes_{};
};

// One row of 24-bit pixels onto 8 or 4 bits straight from the pixel bytes;
// `cache` is left as a search per pixel would leave it: holding the row's
// last colour.
void reduce_true_colour_row(const uint8_t* source, uint8_t* target, int32_t width, int bpp, NearestIndexMemo& memo,
                            Image::NearestColorCache& cache) {
  if (width <= 0) return;
  uint32_t last = 0xffffffff;
  uint8_t last_index = 0;
  const auto index_at = [&](int32_t x) {
    const uint8_t* p = source + 3 * static_cast<size_t>(x);
    const uint32_t bgr = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    if (bgr != last) {
      last = bgr;
      last_index = memo.index_of(bgr);
    }
    return last_index;
  };
  if (bpp == 8) {
    for (int32_t x = 0; x < width; ++x) target[x] = index_at(x);
  } else {
    int32_t x = 0;
    for (; x + 1 < width; x += 2) {
      const uint8_t high = index_at(x);
      target[x >> 1] = static_cast<uint8_t>(high << 4 | (index_at(x + 1) & 0x0f));
    }
    if (x < width) target[x >> 1] = static_cast<uint8_t>(index_at(x) << 4);
  }
  cache.valid = true;
  cache.color = RGBQuad{static_cast<uint8_t>(last), static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last >> 16), 0};
  cache.index = last_index;
}

}  // namespace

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
  // The first band's rows stand for the progress of all. 24-bit rows onto
  // 8 or 4 bits, the usual case, skip the per-pixel accessors.
  std::array<Image::NearestColorCache, kMaxRowBands> caches{};
  uint32_t last_band = 0;
  const std::vector<RGBQuad>& palette = reduced.GetPalette();
  const bool direct = image.GetBpp() == 24 && bpp >= 4;
  for_each_row_band(height, static_cast<uint64_t>(width), [&](uint32_t first, uint32_t end, uint32_t band) {
    if (end == height) last_band = band;
    std::unique_ptr<NearestIndexMemo> memo;
    if (direct) memo = std::make_unique<NearestIndexMemo>(palette);
    for (uint32_t y = first; y < end; ++y) {
      if (image.GetEscape()) break;
      if (band == 0) image.SetProgress(static_cast<int32_t>(int64_t{y} * 100 / end));
      if (direct) {
        reduce_true_colour_row(image.GetBits(y), reduced.GetBits(y), width, bpp, *memo, caches[band]);
        continue;
      }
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
