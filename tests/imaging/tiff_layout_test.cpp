// The decoder checks every strip and tile tag against the file before it
// reads pixels; TIFFs as libtiff writes them, in each arrangement of their
// data (both byte orders, BigTIFF, strips of a few rows, one large strip that
// libtiff splits when reading, tiles, separate planes, codecs with and without
// a bound on their expansion) must still load with their own pixels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "imaging/image.h"
#include "support/test_support.h"

namespace {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Large enough that one uncompressed strip of it is split on reading.
constexpr uint32_t kWidth = 120;
constexpr uint32_t kHeight = 90;

struct Layout {
  const char* name;
  const char* mode;  // TIFFOpen's: "b" big-endian, "8" BigTIFF
  uint16_t compression;
  int samples;
  uint16_t planar;
  uint32_t rows_per_strip;  // 0: tiles of 16 x 16
};

uint8_t sample(uint32_t x, uint32_t y, int c) { return static_cast<uint8_t>((x * 7 + y * 3 + c * 85) % 256); }

void write_layout(const std::string& path, const Layout& layout) {
  TiffPtr tiff(TIFFOpen(path.c_str(), layout.mode));
  ASSERT_TRUE(tiff);
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
  const int planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
  const int per_plane = layout.samples / planes;
  if (layout.rows_per_strip > 0) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
    std::vector<uint8_t> row(kWidth * per_plane);
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          for (int c = 0; c < per_plane; ++c) row[x * per_plane + c] = sample(x, y, plane + c);
        }
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(plane)), 1);
      }
    }
    return;
  }
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
  std::vector<uint8_t> tile(16 * 16 * per_plane);
  for (int plane = 0; plane < planes; ++plane) {
    for (uint32_t top = 0; top < kHeight; top += 16) {
      for (uint32_t left = 0; left < kWidth; left += 16) {
        for (uint32_t r = 0; r < 16; ++r) {
          for (uint32_t x = 0; x < 16; ++x) {
            for (int c = 0; c < per_plane; ++c) {
              tile[(r * 16 + x) * per_plane + c] = sample(left + x, top + r, plane + c);
            }
          }
        }
        ASSERT_GE(TIFFWriteTile(t, tile.data(), left, top, 0, static_cast<uint16_t>(plane)), 0);
      }
    }
  }
}

class TiffLayout : public testing::TestWithParam<Layout> {};

TEST_P(TiffLayout, LoadsWithItsOwnPixels) {
  const Layout& layout = GetParam();
  if (!TIFFIsCODECConfigured(layout.compression)) GTEST_SKIP() << "libtiff lacks the codec";
  test_support::TempDir dir;
  const std::string path = (dir / "layout.tif").string();
  write_layout(path, layout);
  Image image;
  ASSERT_TRUE(image.Load(path)) << image.GetLastError();
  ASSERT_EQ(image.GetWidth(), kWidth);
  ASSERT_EQ(image.GetHeight(), kHeight);
  int wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Row 0 of the image is the bottom row.
      const RGBQuad colour = image.GetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(kHeight - 1 - y));
      const bool grey = layout.samples == 1;
      wrong += colour.red != sample(x, y, 0) || colour.green != sample(x, y, grey ? 0 : 1) ||
               colour.blue != sample(x, y, grey ? 0 : 2);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Tiles far wider than the image are decoded a row of tiles at a time:
// past the pixel ceiling they are refused by the ceiling's name, not as a
// broken file.
TEST(TiffTiles, WiderThanThePixelLimitAreRefusedByIt) {
  test_support::TempDir dir;
  const std::string path = (dir / "wide-tiles.tif").string();
  {
    TiffPtr tiff(TIFFOpen(path.c_str(), "w"));
    ASSERT_TRUE(tiff);
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 32);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(32 * 16, 200);
    ASSERT_GE(TIFFWriteTile(t, tile.data(), 0, 0, 0, 0), 0);
  }
  const uint64_t ceiling = Image::GetPixelLimit();
  Image::SetPixelLimit(100);  // the image's 80 pixels pass, a row of 32 x 4 does not
  Image image;
  const bool loaded = image.Load(path);
  Image::SetPixelLimit(ceiling);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(image.GetLastError(), "TIFF tiles of 32 x 16 pixels: image too large (more than 100 pixels)");
}

std::string layout_name(const testing::TestParamInfo<Layout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    AsLibtiffWritesThem, TiffLayout,
    testing::Values(Layout{"one_large_strip", "w", COMPRESSION_NONE, 3, PLANARCONFIG_CONTIG, kHeight},
                    Layout{"strips_big_endian", "wb", COMPRESSION_NONE, 3, PLANARCONFIG_CONTIG, 7},
                    Layout{"grey_strips_packbits", "w", COMPRESSION_PACKBITS, 1, PLANARCONFIG_CONTIG, 5},
                    Layout{"grey_tiles_lzw_bigtiff", "w8", COMPRESSION_LZW, 1, PLANARCONFIG_CONTIG, 0},
                    Layout{"tiles_deflate_bigtiff_big_endian", "w8b", COMPRESSION_ADOBE_DEFLATE, 3,
                           PLANARCONFIG_CONTIG, 0},
                    Layout{"planes_strips", "w", COMPRESSION_NONE, 3, PLANARCONFIG_SEPARATE, 11},
                    Layout{"planes_tiles_deflate", "w", COMPRESSION_ADOBE_DEFLATE, 3, PLANARCONFIG_SEPARATE, 0},
                    Layout{"planes_one_strip_each", "w", COMPRESSION_NONE, 3, PLANARCONFIG_SEPARATE, kHeight},
                    Layout{"strips_zstd", "w", COMPRESSION_ZSTD, 3, PLANARCONFIG_CONTIG, 16}),
    layout_name);

}  // namespace
