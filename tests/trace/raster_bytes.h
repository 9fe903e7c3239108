// Small rasters written byte by byte for the reader tests, and what a read
// of them gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "trace/bitmap.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"

namespace raster_bytes {

// Sets the raster pixel ceiling for a test and restores the default however
// the test ends.
struct RasterLimitGuard {
  explicit RasterLimitGuard(std::uint64_t pixels) { set_raster_pixel_limit(pixels); }
  ~RasterLimitGuard() { set_raster_pixel_limit(kDefaultRasterPixelLimit); }
  RasterLimitGuard(const RasterLimitGuard&) = delete;
  RasterLimitGuard& operator=(const RasterLimitGuard&) = delete;
};

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// n bytes of `value`, least significant first (zeros past the eighth).
inline std::string le(std::uint64_t value, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.push_back(i < 8 ? static_cast<char>((value >> (8 * i)) & 0xff) : '\0');
  return out;
}

// A BMP file: "BM", file header, info header of `header_size` bytes,
// palette, gap and pixel data exactly as given.
struct Bmp {
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint32_t planes = 1;
  std::uint32_t bits = 1;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;
  std::vector<std::uint32_t> palette{};  // 0xRRGGBB (+ fourth byte << 24)
  std::uint32_t masks[3] = {0xff0000, 0x00ff00, 0x0000ff};
  std::string gap{};     // bytes between palette and pixel data
  std::string pixels{};  // pixel data as stored
  std::int64_t file_size = -1;     // -1: the bytes written
  std::int64_t data_offset = -1;   // -1: right after palette and gap

  std::string encode() const {
    const bool core = header_size == 12;
    std::string info;
    if (core) {
      info = le(width, 2) + le(height, 2) + le(planes, 2) + le(bits, 2);
    } else {
      info = le(width, 4) + le(height, 4) + le(planes, 2) + le(bits, 2) + le(compression, 4) + le(0, 12) +
             le(colors_used, 4) + le(0, 4);
      if (header_size >= 108) info += le(masks[0], 4) + le(masks[1], 4) + le(masks[2], 4) + le(0, 4);
    }
    if (info.size() + 4 < header_size) info.resize(header_size - 4, '\0');
    std::string colours;
    for (std::uint32_t entry : palette) colours += le(entry, core ? 3 : 4);
    const std::size_t offset = 14 + 4 + info.size() + colours.size() + gap.size();
    const std::size_t size = offset + pixels.size();
    return "BM" + le(file_size < 0 ? size : file_size, 4) + le(0, 4) +
           le(data_offset < 0 ? offset : data_offset, 4) + le(header_size, 4) + info + colours + gap + pixels;
  }
};

// Pixel rows (file order) of the given depth, packed from the most
// significant bit and padded to 4 bytes with `pad`.
inline std::string pack_rows(int bits, const std::vector<std::vector<int>>& rows, int pad = 0) {
  std::string out;
  for (const auto& row : rows) {
    std::string packed;
    int accumulator = 0, used = 0;
    for (int v : row) {
      accumulator = (accumulator << bits) | v;
      used += bits;
      if (used == 8) {
        packed.push_back(static_cast<char>(accumulator));
        accumulator = used = 0;
      } else if (used > 8) {
        packed.push_back(static_cast<char>(accumulator >> (used - 8)));
        used -= 8;
        accumulator &= (1 << used) - 1;
      }
    }
    if (used > 0) packed.push_back(static_cast<char>(accumulator << (8 - used)));
    while (packed.size() % 4) packed.push_back(static_cast<char>(pad));
    out += packed;
  }
  return out;
}

inline test_support::FilePtr stream_of(const std::string& content) {
  test_support::FilePtr f(std::tmpfile());
  std::fwrite(content.data(), 1, content.size(), f.get());
  std::rewind(f.get());
  return f;
}

// The pixels of a record, top row first, '#' black and '.' white.
inline std::vector<std::string> picture(const potrace_bitmap_t& b) {
  std::vector<std::string> rows;
  for (int y = b.h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < b.w; ++x) row.push_back(bitmap_pixel(b, x, y) ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

struct Outcome {
  int code = 0;
  BitmapPtr bitmap;
  std::string error;
  std::vector<std::string> rows;  // picture of the record, when one came back
};

inline Outcome read_once(FILE* in, double black_level = 0.5, PaletteSelection* selection = nullptr) {
  Outcome outcome;
  last_read_error.clear();
  outcome.code = read_raster(in, black_level, &outcome.bitmap, selection);
  outcome.error = last_read_error;
  if (outcome.bitmap) outcome.rows = picture(*outcome.bitmap);
  return outcome;
}

inline Outcome read_bytes(const std::string& content, double black_level = 0.5,
                          PaletteSelection* selection = nullptr) {
  test_support::FilePtr in = stream_of(content);
  return read_once(in.get(), black_level, selection);
}

}  // namespace raster_bytes
