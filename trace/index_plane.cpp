#include "trace/index_plane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bit k of the result is bit 63 - k of `m`: the comparisons give the
// leftmost pixel in the lowest bit, the bitmap wants it in the highest.
std::uint64_t reversed_bits(std::uint64_t m) {
  m = ((m >> 1) & 0x5555555555555555u) | ((m & 0x5555555555555555u) << 1);
  m = ((m >> 2) & 0x3333333333333333u) | ((m & 0x3333333333333333u) << 2);
  m = ((m >> 4) & 0x0f0f0f0f0f0f0f0fu) | ((m & 0x0f0f0f0f0f0f0f0fu) << 4);
  return __builtin_bswap64(m);
}

// Pixels x0 .. x0 + 63 of `row` equal to `index`, bit k = pixel x0 + k.
std::uint64_t matches_of_64(const std::uint8_t* pixels, std::uint8_t index) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(index));
  std::uint64_t m = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    m |= static_cast<std::uint64_t>(bits) << (16 * part);
  }
  return m;
#else
  std::uint64_t m = 0;
  for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(pixels[k] == index) << k;
  return m;
#endif
}

void fill_row(potrace_word* words, const std::uint8_t* pixels, int width, std::uint8_t index) {
  int x = 0;
  if constexpr (kWordBits == 64) {
    for (; x + 64 <= width; x += 64) words[x / 64] = reversed_bits(matches_of_64(pixels + x, index));
  }
  for (; x < width; ++x) {
    if (pixels[x] == index) words[x / kWordBits] |= bitmap_pixel_mask(x);
  }
}

}  // namespace

BitmapPtr index_bitmap(const IndexPlane& plane, int index) {
  BitmapPtr bitmap = new_bitmap(plane.width, plane.height);
  if (!bitmap) return nullptr;
  const auto wanted = static_cast<std::uint8_t>(index);
  for (int y = 0; y < plane.height; ++y) {
    if (!plane.row_indexes.empty() && !plane.row_indexes[static_cast<std::size_t>(y)].has(wanted)) continue;
    fill_row(bitmap_row(*bitmap, y), plane.row(y), plane.width, wanted);
  }
  return bitmap;
}
