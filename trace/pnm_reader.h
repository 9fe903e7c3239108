// Reads the body of a PNM image (plain and raw bitmap, grey and colour maps)
// into a bitmap record, grey and colour pixels cut at the black level.
#pragma once

#include <cstdio>

#include "trace/bitmap.h"

// The stream stands right after the two magic characters; `digit` is the
// second of them ('1' to '6'). Returns a code of trace/read_status.h; after
// 0 or 1 `bitmap` holds the record, row 0 at the bottom. A shortened image
// keeps the rows reached, the rest of the last one white.
int read_pnm_body(FILE* in, double black_level, int digit, BitmapPtr* bitmap);

// The next decimal number, skipping '#' comments up to the line feed and
// any other non-digit; -1 at the end of the stream. The character after the
// digits is pushed back. Numbers beyond the int range read as INT_MAX.
int read_decimal(FILE* in);

// The next '0' or '1' as 0 or 1, skipping comments and anything else; -1 at
// the end of the stream.
int read_bit(FILE* in);
