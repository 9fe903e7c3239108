// Decoding every format and variant: the depth each one lands at, and every
// pixel against what the samples' reader (Pillow, or the script's own
// arithmetic where Pillow cannot read the variant) shows.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/image.h"
#include "imaging/sample_set.h"

namespace {

using imaging_test::color_at;
using imaging_test::expected_image;
using imaging_test::sample_path;

// One sample file with the image type and bits per pixel a load must report; the depth can differ
// from the file's, as when 16- and 32-bit BMPs land at 24 and 2-bit palette PNGs at 4.
struct DecodeCase {
  const char* file;
  int type;
  int bpp;
};

// Turns the file name into a test name by replacing every non-alphanumeric character with an
// underscore, so bmp-rle8.bmp becomes bmp_rle8_bmp; the unsigned char cast keeps isalnum defined
// for bytes above 127.
std::string case_name(const testing::TestParamInfo<DecodeCase>& info) {
  std::string name = info.param.file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Largest absolute difference over the three low bytes of two 0xRRGGBB values, ignoring the top
// byte; for 0x102030 and 0x0f2532 the channel gaps are 1, 5 and 2, giving 5, which is then held
// against the sample's tolerance.
int channel_difference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  }
  return largest;
}

class DecodeSample : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSample, LandsAtItsDepthWithTheColoursItShows) {
  const DecodeCase& c = GetParam();
  const imaging_test::ExpectedImage& expected = expected_image(c.file);
  Image image;
  // With the default load settings the colours are compared with `colors`, which the manifest
  // gives flattened onto white.
  ASSERT_TRUE(image.Load(sample_path(c.file))) << image.GetLastError();
  EXPECT_EQ(image.GetType(), c.type);
  // ASSERT rather than EXPECT, because the palette and pixel loops below rely on the depth and
  // size being right.
  ASSERT_EQ(image.GetBpp(), c.bpp);
  // Indexed depths carry 2^bpp entries (16 at 4 bits), and 24-bit images carry none.
  EXPECT_EQ(image.GetNumColors(), c.bpp == 24 ? 0u : 1u << c.bpp);
  ASSERT_EQ(image.GetWidth(), expected.width);
  ASSERT_EQ(image.GetHeight(), expected.height);
  // An empty palette list means the exact palette is not known, so only the final colours are
  // checked.
  if (!expected.palette.empty()) {
    for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
      const RGBQuad entry = image.GetPaletteColor(i);
      EXPECT_EQ((uint32_t{entry.red} << 16) | (uint32_t{entry.green} << 8) | entry.blue, expected.palette[i])
          << "palette entry " << i;
    }
  }
  for (uint32_t row = 0; row < expected.height; ++row) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      // The manifest vectors run top row first, row by row: with width 13, pixel (2, 1) sits at 1
      // × 13 + 2 = 15.
      const size_t at = size_t{row} * expected.width + x;
      const uint32_t got = color_at(image, x, row);
      // ASSERT stops at the first pixel out of tolerance, so one wrong row does not flood the log.
      ASSERT_LE(channel_difference(got, expected.colors[at]), expected.tolerance)
          << std::hex << "pixel " << x << "," << row << " from the top: " << got << " instead of "
          << expected.colors[at];
      if (!expected.indices.empty()) {
        // GetPixelIndex counts y from the bottom, so top row 0 of a 7-row image is y = 6; color_at
        // makes the same flip itself.
        ASSERT_EQ(image.GetPixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(expected.height - 1 - row)),
                  expected.indices[at])
            << "index at " << x << "," << row << " from the top";
      }
    }
  }
}

// A load that keeps the alpha gives every sample the same depth and, but
// for the BMP alpha mask that only it reads, the same colours, with the
// alpha plane of exactly the samples that have transparent pixels.
TEST_P(DecodeSample, KeepsTheAlphaOfTheSamplesWithTransparency) {
  const DecodeCase& c = GetParam();
  const imaging_test::ExpectedImage& expected = expected_image(c.file);
  Image image;
  // Set before Load so that the decoder keeps the alpha plane instead of flattening it.
  image.SetLoadTransparency(LoadTransparency{RGBQuad{255, 255, 255, 0}, true});
  ASSERT_TRUE(image.Load(sample_path(c.file))) << image.GetLastError();
  ASSERT_EQ(image.GetBpp(), c.bpp);
  // An alpha plane is expected exactly when the manifest lists alpha values for the sample, and
  // every other sample must load without one.
  ASSERT_EQ(image.HasAlpha(), !expected.alpha.empty());
  // `kept` is filled only for samples whose kept-alpha colours differ from the flattened ones, so
  // an empty list falls back to `colors`.
  const std::vector<uint32_t>& colors = expected.kept.empty() ? expected.colors : expected.kept;
  for (uint32_t row = 0; row < expected.height; ++row) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      const size_t at = size_t{row} * expected.width + x;
      ASSERT_LE(channel_difference(color_at(image, x, row), colors[at]), expected.tolerance)
          << "pixel " << x << "," << row << " from the top";
      if (image.HasAlpha()) {
        // Alpha rows, like pixel rows, are numbered from the bottom, hence height - 1 - row.
        ASSERT_EQ(image.GetAlphaRow(expected.height - 1 - row)[x], expected.alpha[at])
            << "alpha at " << x << "," << row << " from the top";
      }
    }
  }
}

// Each instantiation prefixes its test names with the format, as in
// Bmp/DecodeSample.LandsAtItsDepthWithTheColoursItShows/bmp_1bit_bmp; every 16- and 32-bit BMP
// here, with or without alpha, lands at 24 bits.
INSTANTIATE_TEST_SUITE_P(
    Bmp, DecodeSample,
    testing::Values(DecodeCase{"bmp-1bit.bmp", Image::kTypeBmp, 1}, DecodeCase{"bmp-4bit.bmp", Image::kTypeBmp, 4},
                    DecodeCase{"bmp-8bit.bmp", Image::kTypeBmp, 8},
                    DecodeCase{"bmp-8bit-top-down.bmp", Image::kTypeBmp, 8},
                    DecodeCase{"bmp-8bit-core-header.bmp", Image::kTypeBmp, 8},
                    DecodeCase{"bmp-rle8.bmp", Image::kTypeBmp, 8}, DecodeCase{"bmp-rle8-delta.bmp", Image::kTypeBmp, 8},
                    DecodeCase{"bmp-rle4.bmp", Image::kTypeBmp, 4}, DecodeCase{"bmp-16bit.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-16bit-565-bitfields.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-24bit.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-24bit-v4-header.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-32bit.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-32bit-bitfields-v5-top-down.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-32bit-alpha-v5.bmp", Image::kTypeBmp, 24},
                    DecodeCase{"bmp-32bit-zero-alpha-v5.bmp", Image::kTypeBmp, 24}),
    case_name);

// Palette PNGs of 2 bits widen to 4. Grey PNGs of 2 bits or more land at 8 whatever their depth or
// key, and RGB and RGBA PNGs land at 24.
INSTANTIATE_TEST_SUITE_P(
    Png, DecodeSample,
    testing::Values(DecodeCase{"png-palette-1bit.png", Image::kTypePng, 1},
                    DecodeCase{"png-palette-2bit.png", Image::kTypePng, 4},
                    DecodeCase{"png-palette-4bit.png", Image::kTypePng, 4},
                    DecodeCase{"png-palette-8bit.png", Image::kTypePng, 8},
                    DecodeCase{"png-palette-trns.png", Image::kTypePng, 8},
                    DecodeCase{"png-palette-4bit-interlaced.png", Image::kTypePng, 4},
                    DecodeCase{"png-grey-1bit.png", Image::kTypePng, 1},
                    DecodeCase{"png-grey-1bit-key-black.png", Image::kTypePng, 1},
                    DecodeCase{"png-grey-2bit.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-4bit.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-8bit.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-2bit-key.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-16bit.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-16bit-key.png", Image::kTypePng, 8},
                    DecodeCase{"png-grey-alpha.png", Image::kTypePng, 8}, DecodeCase{"png-rgb.png", Image::kTypePng, 24},
                    DecodeCase{"png-rgb-key.png", Image::kTypePng, 24},
                    DecodeCase{"png-rgb-16bit-key.png", Image::kTypePng, 24},
                    DecodeCase{"png-rgb-interlaced.png", Image::kTypePng, 24},
                    DecodeCase{"png-rgba.png", Image::kTypePng, 24},
                    DecodeCase{"png-rgba-16bit.png", Image::kTypePng, 24}),
    case_name);

// Here 2 colours give 1 bit, 8 and 16 colours both give 4, and 256 give 8.
INSTANTIATE_TEST_SUITE_P(
    Gif, DecodeSample,
    testing::Values(DecodeCase{"gif-2-colors.gif", Image::kTypeGif, 1},
                    DecodeCase{"gif-8-colors.gif", Image::kTypeGif, 4},
                    DecodeCase{"gif-16-colors.gif", Image::kTypeGif, 4},
                    DecodeCase{"gif-256-colors.gif", Image::kTypeGif, 8},
                    DecodeCase{"gif-transparent.gif", Image::kTypeGif, 4},
                    DecodeCase{"gif-interlaced.gif", Image::kTypeGif, 4},
                    DecodeCase{"gif-local-table.gif", Image::kTypeGif, 4},
                    DecodeCase{"gif-index-beyond-table.gif", Image::kTypeGif, 4}),
    case_name);

// The grey JPEG lands at 8 bits and the colour ones, CMYK included, at 24.
INSTANTIATE_TEST_SUITE_P(Jpeg, DecodeSample,
                         testing::Values(DecodeCase{"jpeg-rgb.jpg", Image::kTypeJpeg, 24},
                                         DecodeCase{"jpeg-rgb-progressive.jpg", Image::kTypeJpeg, 24},
                                         DecodeCase{"jpeg-grey.jpg", Image::kTypeJpeg, 8},
                                         DecodeCase{"jpeg-cmyk-adobe.jpg", Image::kTypeJpeg, 24}),
                         case_name);

// Bilevel TIFFs stay at 1 bit, and every other grey or palette TIFF, 4- and 16-bit ones included,
// lands at 8. Colour, alpha and CMYK TIFFs, grey with alpha among them, land at 24.
INSTANTIATE_TEST_SUITE_P(
    Tiff, DecodeSample,
    testing::Values(DecodeCase{"tiff-bilevel.tif", Image::kTypeTiff, 1},
                    DecodeCase{"tiff-bilevel-group4.tif", Image::kTypeTiff, 1},
                    DecodeCase{"tiff-bilevel-min-is-white.tif", Image::kTypeTiff, 1},
                    DecodeCase{"tiff-grey.tif", Image::kTypeTiff, 8}, DecodeCase{"tiff-grey-lzw.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-grey-4bit-min-is-white.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-grey-16bit.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-grey-tiled.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-grey-bottom-left.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-palette.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-palette-4bit.tif", Image::kTypeTiff, 8},
                    DecodeCase{"tiff-rgb.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-rgb-deflate.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-rgba.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-rgba-associated.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-rgba-unassociated.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-grey-alpha-associated.tif", Image::kTypeTiff, 24},
                    DecodeCase{"tiff-cmyk.tif", Image::kTypeTiff, 24}),
    case_name);

}  // namespace
