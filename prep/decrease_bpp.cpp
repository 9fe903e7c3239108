#include "prep/decrease_bpp.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "prep/image_replace.h"
#include "prep/row_bands.h"
#include "prep/standard_palette.h"

namespace {

// The palette entries that can be nearest to some colour of a cell of
// colour space, 16 levels on each side, in index order; filled as the cells
// are met. An entry whose least distance to the cell exceeds the greatest
// distance of some entry to it is nearer to no colour there, so searching
// only the others in index order, with the same strict comparison, finds
// the same entry as searching the whole palette: the lowest index at the
// least distance. A scanned page meets thousands of colours, and the 256
// standard colours come down to a dozen or so per cell.
class PaletteCells {
 public:
  explicit PaletteCells(const std::vector<RGBQuad>& palette) : palette_(palette) {}

  uint8_t nearest(const RGBQuad& color) {
    const std::vector<uint8_t>& candidates = cell(color.red >> kCellBits, color.green >> kCellBits, color.blue >> kCellBits);
    int best_distance = kFarther;
    uint8_t best_index = 0;
    for (const uint8_t i : candidates) {
      const RGBQuad& entry = palette_[i];
      const int distance = square(entry.green - color.green) + square(entry.blue - color.blue) +
                           square(entry.red - color.red);
      if (distance < best_distance) {
        best_distance = distance;
        best_index = i;
        if (distance == 0) break;
      }
    }
    return best_index;
  }

 private:
  static constexpr int kCellBits = 4;
  static constexpr int kCellsPerSide = 256 >> kCellBits;
  static constexpr int kFarther = 200000;  // beyond any distance, 3 x 255^2

  static int square(int v) { return v * v; }

  // The least and the greatest squared distance from `level` to the levels
  // [low, low + cell size) of one channel.
  static int least(int level, int low) {
    const int high = low + (1 << kCellBits) - 1;
    return level < low ? square(low - level) : level > high ? square(level - high) : 0;
  }
  static int greatest(int level, int low) {
    const int high = low + (1 << kCellBits) - 1;
    return std::max(square(level - low), square(level - high));
  }

  const std::vector<uint8_t>& cell(int r, int g, int b) {
    const size_t at = (static_cast<size_t>(r) * kCellsPerSide + static_cast<size_t>(g)) * kCellsPerSide + static_cast<size_t>(b);
    std::vector<uint8_t>& candidates = cells_[at];
    if (!candidates.empty()) return candidates;
    const int r0 = r << kCellBits, g0 = g << kCellBits, b0 = b << kCellBits;
    int nearest_greatest = kFarther;
    for (const RGBQuad& entry : palette_) {
      nearest_greatest = std::min(nearest_greatest, greatest(entry.red, r0) + greatest(entry.green, g0) +
                                                        greatest(entry.blue, b0));
    }
    for (size_t i = 0; i < palette_.size(); ++i) {
      const RGBQuad& entry = palette_[i];
      if (least(entry.red, r0) + least(entry.green, g0) + least(entry.blue, b0) <= nearest_greatest)
        candidates.push_back(static_cast<uint8_t>(i));
    }
    return candidates;
  }

  const std::vector<RGBQuad>& palette_;
  std::array<std::vector<uint8_t>, kCellsPerSide * kCellsPerSide * kCellsPerSide> cells_;
};

// The nearest entry for each colour a band meets, kept in a small table keyed
// by the colour: a remembered answer is the answer the search gives, since
// the palette does not change during a reduction.
class NearestIndexMemo {
 public:
  explicit NearestIndexMemo(const std::vector<RGBQuad>& palette) : cells_(palette) { keys_.fill(kEmpty); }

  uint8_t index_of(uint32_t bgr) {
    const uint32_t slot = (bgr * 2654435761u) >> (32 - kSlotBits);
    if (keys_[slot] != bgr) {
      const RGBQuad color{static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8), static_cast<uint8_t>(bgr >> 16), 0};
      keys_[slot] = bgr;
      indexes_[slot] = cells_.nearest(color);
    }
    return indexes_[slot];
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr uint32_t kEmpty = 0xffffffff;  // no 24-bit colour
  PaletteCells cells_;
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
