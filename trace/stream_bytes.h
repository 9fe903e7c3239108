// Byte-by-byte input for the raster readers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

// The colour-layer run decodes the raster once per palette index, so the
// readers take their bytes without locking the stream for each one.
inline int next_byte(FILE* in) { return getc_unlocked(in); }

// How many rows of at least `row_bytes` bytes the rest of a regular file can
// hold, a last one held in part included; -1 when the stream's size cannot
// be told (a pipe) or no row needs a byte.
inline std::int64_t rows_left_in_stream(FILE* in, std::int64_t row_bytes) {
  struct stat info {};
  const int fd = fileno(in);
  if (row_bytes <= 0 || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(in);
  if (position < 0) return -1;
  const std::int64_t left = info.st_size > position ? info.st_size - position : 0;
  return left / row_bytes + 1;
}
