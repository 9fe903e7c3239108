// Byte-by-byte input for the raster readers.
#pragma once

#include <cstdio>

// The colour-layer run decodes the raster once per palette index, so the
// readers take their bytes without locking the stream for each one.
inline int next_byte(FILE* in) { return getc_unlocked(in); }
