// The 1-bit raster handed to the tracing library: one bit per pixel, set =
// black, leftmost pixel in the most significant bit of a word, row 0 at the
// bottom. Row y starts at map + y * dy; dy is negative when the rows lie in
// the block top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <potracelib.h>

inline constexpr int kWordBits = static_cast<int>(8 * sizeof(potrace_word));

// Releases the row block (found from map, dy and h) and the record; null is
// accepted.
void free_bitmap(potrace_bitmap_t* bitmap);

struct BitmapDeleter {
  void operator()(potrace_bitmap_t* bitmap) const { free_bitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<potrace_bitmap_t, BitmapDeleter>;

// A white w x h record with dy > 0, or null with errno set: ENOMEM when the
// block's byte count does not fit a signed 32-bit int or an allocation fails,
// EINVAL for a negative size.
BitmapPtr new_bitmap(int w, int h);

// As new_bitmap(w, h), refused on the same terms, but with room for only the
// first `rows` rows when that is fewer: for a reader that knows how many rows
// its stream can still hold, so that a forged height costs no memory.
BitmapPtr new_bitmap_rows(int w, int h, std::int64_t rows);

// Turns the row order upside down without moving rows: with two rows or more
// map moves to the last row of the block and dy changes sign.
void flip_bitmap(potrace_bitmap_t* bitmap);

// Keeps the rows stored at the start of the block and their orientation,
// reallocating the block for `new_height` rows (rows gained are white).
// 0 on success; 1 with errno set and the record unchanged on failure.
int resize_bitmap(potrace_bitmap_t* bitmap, int new_height);

// Inverts every word of every row, spare bits beyond the width included.
void invert_bitmap(potrace_bitmap_t* bitmap);

inline potrace_word* bitmap_row(const potrace_bitmap_t& bitmap, int y) {
  return bitmap.map + static_cast<std::ptrdiff_t>(y) * bitmap.dy;
}

inline potrace_word bitmap_pixel_mask(int x) {
  return potrace_word{1} << (kWordBits - 1 - x % kWordBits);
}

inline void set_bitmap_pixel(const potrace_bitmap_t& bitmap, int x, int y) {
  bitmap_row(bitmap, y)[x / kWordBits] |= bitmap_pixel_mask(x);
}

inline void clear_bitmap_pixel(const potrace_bitmap_t& bitmap, int x, int y) {
  bitmap_row(bitmap, y)[x / kWordBits] &= ~bitmap_pixel_mask(x);
}

inline bool bitmap_pixel(const potrace_bitmap_t& bitmap, int x, int y) {
  return (bitmap_row(bitmap, y)[x / kWordBits] & bitmap_pixel_mask(x)) != 0;
}
