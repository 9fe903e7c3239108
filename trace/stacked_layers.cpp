/*
 * Builds the paint order of a palettized raster's indexes and, for one position in that order, the
 * bitmap that is traced. count_indexes feeds light_to_dark_order. ranks_of inverts the order into
 * a position per index. layer_bitmap reads those ranks into 256-entry tables that mark each index
 * as own or later, then packs rows into bitmap words. With a positive reach, it grows the own
 * pixels over a square of side 2 * reach + 1 and admits later pixels only inside it.
 */
#include "trace/stacked_layers.h"

#include <algorithm>
#include <cstddef>

namespace {

// The weights sum to 1000, so white scores 255000, black 0, and pure red 0xff0000 scores 299 * 255
// = 76245.
int luminance(int color) { return 299 * (color >> 16 & 0xff) + 587 * (color >> 8 & 0xff) + 114 * (color & 0xff); }

}  // namespace

std::vector<int> light_to_dark_order(const IndexCounts& counts, const std::array<int, 256>& colors, int page_color) {
  std::vector<int> order;
  for (int index = 0; index < 256; ++index) {
    if (counts[index] > 0 && colors[index] != page_color) order.push_back(index);
  }
  // A stable sort keeps equal-luminance indexes in ascending index order, which is the tie rule.
  std::stable_sort(order.begin(), order.end(),
                   [&colors](int a, int b) { return luminance(colors[a]) > luminance(colors[b]); });
  return order;
}

LayerRanks ranks_of(const std::vector<int>& order) {
  LayerRanks ranks;
  ranks.fill(kNotPainted);
  // Entries must lie in 0..255; an index listed twice keeps its last position.
  for (size_t position = 0; position < order.size(); ++position) ranks[order[position]] = static_cast<int>(position);
  return ranks;
}

IndexCounts count_indexes(const IndexRaster& raster) {
  IndexCounts counts{};
  const size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
  // Each pixel byte indexes the array directly, and 256 entries cover every byte value.
  for (size_t i = 0; i < pixels; ++i) ++counts[raster.pixels[i]];
  return counts;
}

namespace {

// Pixel x of a row is bit (kWordBits - 1 - x % kWordBits) of word x / kWordBits.
void fill_row(const std::uint8_t* row, int width, const std::array<potrace_word, 256>& in_set, potrace_word* words) {
  for (int x0 = 0; x0 < width; x0 += kWordBits) {
    const int n = std::min(kWordBits, width - x0);
    potrace_word word = 0;
    // Table entries are 0 or 1, so pixel x0 + i lands on bit kWordBits - 1 - i. With 64-bit words,
    // pixel 0 is bit 63. Bits past the width stay 0 in the last word.
    for (int i = 0; i < n; ++i) word |= in_set[row[x0 + i]] << (kWordBits - 1 - i);
    words[x0 / kWordBits] = word;
  }
}

// Sets every pixel within `reach` pixels of a set pixel along the row.
void widen_row(const potrace_word* in, potrace_word* out, int words, int reach) {
  for (int i = 0; i < words; ++i) {
    const potrace_word before = i > 0 ? in[i - 1] : 0;
    const potrace_word after = i + 1 < words ? in[i + 1] : 0;
    potrace_word w = in[i];
    for (int s = 1; s <= reach; ++s) {
      // A right shift moves pixels towards higher x, with the previous word's low bits carried
      // into the top. The left shift does the same towards lower x. With reach 3, a set pixel 5
      // yields pixels 2 to 8.
      w |= in[i] >> s | before << (kWordBits - s);
      w |= in[i] << s | after >> (kWordBits - s);
    }
    out[i] = w;
  }
}

}  // namespace

BitmapPtr layer_bitmap(const IndexRaster& raster, const LayerRanks& ranks, int position, int reach) {
  BitmapPtr bitmap = new_bitmap(raster.width, raster.height);
  if (!bitmap) return nullptr;
  std::array<potrace_word, 256> own{};
  std::array<potrace_word, 256> later{};
  for (int index = 0; index < 256; ++index) {
    // The own table marks this position's index; the later table marks indexes painted after it.
    // Indexes not painted fall in neither.
    own[index] = ranks[index] == position ? 1 : 0;
    later[index] = ranks[index] != kNotPainted && ranks[index] > position ? 1 : 0;
  }
  const auto row_of = [&](int y) { return raster.pixels + static_cast<std::ptrdiff_t>(y) * raster.width; };
  // Neither case needs a neighbourhood, so one fill per row gives the shape.
  if (reach == 0 || reach == kEveryLaterPixel) {
    std::array<potrace_word, 256> in_shape = own;
    if (reach == kEveryLaterPixel) {
      for (int index = 0; index < 256; ++index) in_shape[index] |= later[index];
    }
    for (int y = 0; y < raster.height; ++y) fill_row(row_of(y), raster.width, in_shape, bitmap_row(*bitmap, y));
    return bitmap;
  }
  // The bitmap's dy serves as the number of words per row.
  const int words = bitmap->dy;
  // The own pixels widened along each row, for every row.
  std::vector<potrace_word> widened(static_cast<size_t>(words) * raster.height);
  std::vector<potrace_word> scratch(words);
  for (int y = 0; y < raster.height; ++y) {
    fill_row(row_of(y), raster.width, own, scratch.data());
    widen_row(scratch.data(), widened.data() + static_cast<size_t>(y) * words, words, reach);
  }
  std::vector<potrace_word> own_row(words);
  for (int y = 0; y < raster.height; ++y) {
    fill_row(row_of(y), raster.width, own, own_row.data());
    fill_row(row_of(y), raster.width, later, scratch.data());
    potrace_word* out = bitmap_row(*bitmap, y);
    // The vertical half of the square is rows y - reach to y + reach, clipped to the image. With
    // reach 3 at y = 1, that is rows 0 to 4.
    const int first = std::max(0, y - reach);
    const int last = std::min(raster.height - 1, y + reach);
    for (int i = 0; i < words; ++i) {
      potrace_word near = 0;
      for (int r = first; r <= last; ++r) near |= widened[static_cast<size_t>(r) * words + i];
      // Own pixels always stay. A later pixel joins only when an own pixel lies within the square
      // around it.
      out[i] = own_row[i] | (scratch[i] & near);
    }
  }
  return bitmap;
}
