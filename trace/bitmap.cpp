/*
 * Allocates, resizes, flips, inverts and frees 1-bit rasters whose rows sit in one zero-filled
 * block of words. Flipping only moves map to the block's last row and negates dy, so free_bitmap
 * and resize_bitmap first find the block's real start through block_start. Sizes are bounded in
 * 64-bit arithmetic to what a signed 32-bit byte count holds.
 */
#include "trace/bitmap.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Rounds up: with 64-bit words, w = 64 needs 1 word and w = 65 needs 2.
int words_per_row(int w) { return w > 0 ? (w - 1) / kWordBits + 1 : 0; }

// The block's byte count, or -1 when it does not fit a signed 32-bit int:
// the bound keeps a forged header from asking for more than 2 GiB.
std::int64_t block_bytes(int words, int h) {
  const std::int64_t bytes = static_cast<std::int64_t>(h) * words * static_cast<std::int64_t>(sizeof(potrace_word));
  return bytes > std::numeric_limits<std::int32_t>::max() ? -1 : bytes;
}

potrace_word* block_start(const potrace_bitmap_t& bitmap) {
  // A flipped record's map points at the block's last row, so row h - 1 is where the block begins.
  // Records of fewer than two rows are never flipped.
  if (bitmap.dy < 0 && bitmap.h > 0) return bitmap_row(bitmap, bitmap.h - 1);
  return bitmap.map;
}

}  // namespace

// block_start reads the record, so the block is freed before the record is deleted.
void free_bitmap(potrace_bitmap_t* bitmap) {
  if (!bitmap) return;
  std::free(block_start(*bitmap));
  delete bitmap;
}

BitmapPtr new_bitmap(int w, int h) {
  if (w < 0 || h < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int words = words_per_row(w);
  const std::int64_t bytes = block_bytes(words, h);
  if (bytes < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* record = new (std::nothrow) potrace_bitmap_t{};
  if (!record) {
    errno = ENOMEM;
    return nullptr;
  }
  // Asking for at least one byte keeps an image with 0 rows or 0 width from getting a null block,
  // which would read as failure.
  void* block = std::calloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, 1);
  if (!block) {
    delete record;
    errno = ENOMEM;
    return nullptr;
  }
  record->w = w;
  record->h = h;
  record->dy = words;
  record->map = static_cast<potrace_word*>(block);
  return BitmapPtr(record);
}

BitmapPtr new_bitmap_rows(int w, int h, std::int64_t rows) {
  // Checks the full declared height first, so a capped allocation is refused exactly when
  // new_bitmap(w, h) would be. A negative rows value means no cap.
  if (w >= 0 && h >= 0 && block_bytes(words_per_row(w), h) < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  return new_bitmap(w, rows >= 0 && rows < h ? static_cast<int>(rows) : h);
}

void flip_bitmap(potrace_bitmap_t* bitmap) {
  if (bitmap->h < 2) return;
  bitmap->map = bitmap_row(*bitmap, bitmap->h - 1);
  bitmap->dy = -bitmap->dy;
}

int resize_bitmap(potrace_bitmap_t* bitmap, int new_height) {
  if (new_height < 0) {
    errno = EINVAL;
    return 1;
  }
  const int words = bitmap->dy < 0 ? -bitmap->dy : bitmap->dy;
  const std::int64_t bytes = block_bytes(words, new_height);
  if (bytes < 0) {
    errno = ENOMEM;
    return 1;
  }
  const bool top_first = bitmap->dy < 0;
  potrace_word* start = block_start(*bitmap);
  auto* block = static_cast<potrace_word*>(std::realloc(start, bytes > 0 ? static_cast<std::size_t>(bytes) : 1));
  if (!block) {
    errno = ENOMEM;
    return 1;
  }
  if (new_height > bitmap->h) {
    const std::size_t kept = static_cast<std::size_t>(bitmap->h) * words;
    // realloc leaves the gained bytes undefined. For example, with words = 2 and 8-byte words,
    // growing 3 rows to 5 zeroes bytes 48 to 79.
    std::memset(block + kept, 0, static_cast<std::size_t>(bytes) - kept * sizeof(potrace_word));
  }
  // Fields are written only after realloc succeeds, so a failure leaves the record as it was. The
  // block is laid out bottom-first here, then flipped back when it was top-first and now has two
  // rows or more.
  bitmap->map = block;
  bitmap->dy = words;
  bitmap->h = new_height;
  if (top_first) flip_bitmap(bitmap);
  return 0;
}

void invert_bitmap(potrace_bitmap_t* bitmap) {
  const int words = bitmap->dy < 0 ? -bitmap->dy : bitmap->dy;
  for (int y = 0; y < bitmap->h; ++y) {
    potrace_word* row = bitmap_row(*bitmap, y);
    for (int i = 0; i < words; ++i) row[i] = ~row[i];
  }
}
