// Reads the body of a BMP image into a bitmap record: by brightness, or
// selecting the pixels of one palette index for the colour-layer run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "trace/bitmap.h"

struct IndexPlane;

// The stream stands right after "BM". Returns a code of trace/read_status.h;
// after 0 or 1 `bitmap` holds the record, row 0 at the bottom (dy < 0 for a
// top-down file of two rows or more). A complete image leaves the stream at
// its declared file size or behind its last byte read, whichever is further.
int read_bmp_body(FILE* in, double black_level, BitmapPtr* bitmap);

// As read_bmp_body, except that uncompressed images of 2 to 8 bits per
// pixel set exactly the pixels whose palette index is `index`; each such
// pixel sets *layer_color to that palette entry (blue | green << 8 |
// red << 16 | fourth byte << 24). Other encodings are read by brightness
// and leave *layer_color alone.
int read_bmp_body_indexed(FILE* in, double black_level, int index, int* layer_color, BitmapPtr* bitmap);

// For the colour-layer run, which reads the image once: an uncompressed
// image of 2 to 8 bits per pixel fills `plane` with its palette indexes
// (rows in the order of a bitmap record; only a complete read, result 0,
// hands a plane back) and leaves `bitmap` empty; every other encoding is
// read by brightness into `bitmap` exactly as read_bmp_body reads it.
int read_bmp_index_plane(FILE* in, double black_level, IndexPlane* plane, BitmapPtr* bitmap);

// The stream of one BMP image with the bytes consumed since its "BM"
// (header offsets are compared with it) and since the start of the current
// pixel row.
struct BmpInput {
  FILE* stream;
  std::int64_t image_position = 2;
  std::int64_t row_bytes = 0;
};

// n (1 to 4) bytes, least significant first: 0, or 1 at the end.
int read_le(BmpInput& in, int n, std::uint32_t* value);
// Skips to the next multiple of 4 row bytes: 0, or 1 at the end.
int align_row(BmpInput& in);
// Reads up to image position `position`; never moves back: 0, or 1 at the end.
int skip_to(BmpInput& in, std::int64_t position);
// Trailing zero bits of `mask`, 32 for 0.
int lowest_set_bit(std::uint32_t mask);
