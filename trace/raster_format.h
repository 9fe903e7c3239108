// Recognises a raster by its first two bytes and reads it with the matching
// reader: PNM ("P1" to "P6") or BMP ("BM").
#pragma once

#include <cstdio>

#include "trace/bitmap.h"

struct IndexPlane;

// For the colour-layer run: BMP images select the pixels of one palette
// index, and `layer_color` (preset by the caller) becomes that entry's
// colour when a pixel uses it.
struct PaletteSelection {
  int index = 0;
  int layer_color = 0x000000;
};

// Skips white space (blank, tab, CR, LF, FF) and '#' comment lines before
// the magic. Returns a code of trace/read_status.h: -3 when the stream holds
// nothing else, -4 for an unknown magic, else the reader's code; after 0 or
// 1 `bitmap` holds the record and the stream stands after the image, where
// the next image of a multi-image stream starts.
int read_raster(FILE* in, double black_level, BitmapPtr* bitmap, PaletteSelection* selection = nullptr);

// For the colour-layer run, which reads the raster once: as read_raster,
// except that an uncompressed BMP of 2 to 8 bits per pixel fills `plane`
// with its palette indexes instead of giving a bitmap (plane->pixels is set
// exactly then, after result 0).
int read_raster_indexes(FILE* in, double black_level, IndexPlane* plane, BitmapPtr* bitmap);
