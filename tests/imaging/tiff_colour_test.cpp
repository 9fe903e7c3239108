// Colour TIFFs of 8 and 16 bits per sample are read row by row; what they
// decode to must be what libtiff's own RGBA reader gives, flattened onto
// white, for every alpha convention and orientation, in strips and tiles.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "imaging/image.h"
#include "support/test_support.h"

namespace {

// TiffPtr closes the file on every exit, an ASSERT's early return included; TIFFClose also writes
// the file out, so write_variant's file is complete only once it returns.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Neither is a multiple of 16: the last tile column is 5 pixels wide and the last tile row 5 high.
constexpr uint32_t kWidth = 37;
constexpr uint32_t kHeight = 21;

struct Variant {
  int bits;
  int samples;
  int extra;  // ExtraSamples value, -1 for none written
  int orientation;
  bool tiled;
};

void write_variant(const std::string& path, const Variant& v) {
  TiffPtr tiff(TIFFOpen(path.c_str(), "w"));
  ASSERT_TRUE(tiff);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, v.bits);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, v.samples);
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, v.orientation);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (v.extra >= 0) {
    // One ExtraSamples entry for each sample past the third, all with the same value.
    std::vector<uint16_t> extra(static_cast<size_t>(v.samples - 3), static_cast<uint16_t>(v.extra));
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
  }
  const size_t bytes = v.bits / 8;
  auto sample = [&](uint32_t x, uint32_t y, int c) -> uint16_t {
    const uint32_t value = (x * 37 + y * 101 + static_cast<uint32_t>(c) * 53) % 256;
    // 16-bit samples put the 8-bit value in the high byte and (x * 13 + c) % 200 in the low one: x
    // 1, y 0, c 0 gives 37 * 256 + 13 = 9485.
    return static_cast<uint16_t>(bytes == 2 ? value * 256 + (x * 13 + static_cast<uint32_t>(c)) % 200 : value);
  };
  std::vector<uint8_t> row(kWidth * v.samples * bytes);
  auto fill_row = [&](uint32_t y, uint8_t* out, uint32_t from, uint32_t count) {
    for (uint32_t x = 0; x < count; ++x) {
      for (int c = 0; c < v.samples; ++c) {
        // Positions past the right edge, in the last tile column, are written as 0.
        const uint16_t value = from + x < kWidth ? sample(from + x, y, c) : 0;
        uint8_t* at = out + (size_t{x} * v.samples + c) * bytes;
        if (bytes == 2) {
          // The bytes go in the machine's own order, which is the order libtiff takes sample data
          // in.
          std::copy_n(reinterpret_cast<const uint8_t*>(&value), 2, at);
        } else {
          *at = static_cast<uint8_t>(value);
        }
      }
    }
  };
  if (!v.tiled) {
    // 21 rows in strips of 8 make three strips, the last of 5 rows.
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 8);
    for (uint32_t y = 0; y < kHeight; ++y) {
      fill_row(y, row.data(), 0, kWidth);
      ASSERT_EQ(TIFFWriteScanline(tiff.get(), row.data(), y, 0), 1);
    }
    return;
  }
  TIFFSetField(tiff.get(), TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(tiff.get(), TIFFTAG_TILELENGTH, 16);
  std::vector<uint8_t> tile(16 * 16 * v.samples * bytes);
  for (uint32_t top = 0; top < kHeight; top += 16) {
    for (uint32_t left = 0; left < kWidth; left += 16) {
      // Zeroing each tile keeps its rows below the image at 0, since the loop below stops filling
      // at kHeight.
      std::fill(tile.begin(), tile.end(), 0);
      for (uint32_t r = 0; r < 16 && top + r < kHeight; ++r) {
        fill_row(top + r, tile.data() + size_t{r} * 16 * v.samples * bytes, left, 16);
      }
      ASSERT_GE(TIFFWriteTile(tiff.get(), tile.data(), left, top, 0, 0), 0);
    }
  }
}

// The colours of libtiff's RGBA reader, flattened onto white as a
// premultiplied colour gains 255 - alpha; blue, green, red per pixel,
// bottom row first.
std::vector<uint8_t> rgba_reader_colours(const std::string& path) {
  TiffPtr tiff(TIFFOpen(path.c_str(), "r"));
  std::vector<uint32_t> raster(size_t{kWidth} * kHeight);
  // ORIENTATION_BOTLEFT puts the bottom row first, the order in which rows of the Image are
  // compared; a failure gives an empty list, which the test asserts against.
  if (!tiff || !TIFFReadRGBAImageOriented(tiff.get(), kWidth, kHeight, raster.data(), ORIENTATION_BOTLEFT, 1)) {
    return {};
  }
  std::vector<uint8_t> colours;
  for (const uint32_t pixel : raster) {
    // Adding 255 - alpha to the premultiplied colour, capped at 255, flattens onto white: alpha
    // 100 with a value of 60 gives 60 + 155 = 215.
    const uint32_t clear = 255 - TIFFGetA(pixel);
    // Blue, green, red is the byte order of a 24-bit row from GetBits, so the lists compare
    // directly.
    for (const uint32_t value : {TIFFGetB(pixel), TIFFGetG(pixel), TIFFGetR(pixel)}) {
      colours.push_back(static_cast<uint8_t>(std::min<uint32_t>(255, value + clear)));
    }
  }
  return colours;
}

TEST(TiffColour, RowByRowReadingMatchesLibtiffsRgbaReader) {
  test_support::TempDir dir;
  int compared = 0;
  // Samples per pixel and the ExtraSamples value written (-1: none).
  const std::pair<int, int> layouts[] = {{3, -1}, {4, -1}, {4, EXTRASAMPLE_ASSOCALPHA}, {4, EXTRASAMPLE_UNASSALPHA},
                                         {4, EXTRASAMPLE_UNSPECIFIED}, {5, -1}, {5, EXTRASAMPLE_UNASSALPHA}};
  for (const int bits : {8, 16}) {
    for (const auto& [samples, extra] : layouts) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool tiled : {false, true}) {
          const Variant v{bits, samples, extra, orientation, tiled};
          // A distinct name per variant, such as v8-3--1-1s (8 bits, 3 samples, no ExtraSamples,
          // orientation 1, strips), keeps the files apart and labels failures through
          // SCOPED_TRACE.
          const std::string name = "v" + std::to_string(bits) + "-" + std::to_string(samples) + "-" +
                                   std::to_string(extra) + "-" + std::to_string(orientation) + (tiled ? "t" : "s");
          SCOPED_TRACE(name);
          const std::string path = (dir / (name + ".tif")).string();
          write_variant(path, v);
          const std::vector<uint8_t> expected = rgba_reader_colours(path);
          ASSERT_FALSE(expected.empty());
          Image image;
          ASSERT_TRUE(image.Load(path)) << image.GetLastError();
          // Every variant, alpha and 16 bits included, must load as 24 bits per pixel.
          ASSERT_EQ(image.GetBpp(), 24);
          std::vector<uint8_t> decoded;
          for (uint32_t y = 0; y < kHeight; ++y) {
            // Only the first 3 * kWidth bytes of row y (bottom row first) are taken, so anything
            // after them in a row is not compared.
            decoded.insert(decoded.end(), image.GetBits(y), image.GetBits(y) + 3 * kWidth);
          }
          EXPECT_EQ(decoded, expected);
          ++compared;
        }
      }
    }
  }
  // 2 bit depths x 7 layouts x 8 orientations x strips or tiles = 224: no variant was skipped.
  EXPECT_EQ(compared, 2 * 7 * 8 * 2);
}

}  // namespace
