// Saving: the uncompressed BMP layout byte for byte, what Pillow makes of the
// saved files, the way back through Load, and write failures.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/image.h"
#include "imaging/sample_set.h"
#include "support/test_support.h"

namespace {

// A little-endian header field: byte offset, width in bytes and expected value.
struct Field {
  size_t offset;
  size_t size;
  uint32_t value;
};

// Reads size bytes from offset as a little-endian number: bytes 0x36 0x04 give 0x0436 = 1078, the
// data offset of an 8-bit file.
uint32_t read_le(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[offset + i])} << (8 * i);
  return value;
}

// Depth, pixel indices, and the exact header fields and row bytes the saved file must hold.
struct LayoutCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  int bpp;
  std::vector<std::vector<uint8_t>> indices_top_first;  // empty for 24 bits
  std::vector<Field> header;
  std::vector<uint8_t> rows_bottom_first;
};

Image make_image(const LayoutCase& c) {
  Image image;
  EXPECT_TRUE(image.Create(c.width, c.height, c.bpp));
  // The reserved byte is written as 0 whatever the entry holds.
  for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
    image.SetPaletteColor(i, RGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i * 7), 0x55});
  }
  for (uint32_t row = 0; row < c.height; ++row) {
    for (uint32_t x = 0; x < c.width; ++x) {
      const auto px = static_cast<int32_t>(x);
      const auto y = static_cast<int32_t>(c.height - 1 - row);
      // True-colour pixels take their values from x and row, so each byte in the file shows which
      // pixel and channel it came from; indexed images take their indices top row first.
      if (c.bpp == 24) {
        image.SetPixelColor(px, y, RGBQuad{static_cast<uint8_t>(10 * x + row), static_cast<uint8_t>(100 + x),
                                           static_cast<uint8_t>(200 + row), 0});
      } else {
        image.SetPixelIndex(px, y, c.indices_top_first[row][x]);
      }
    }
  }
  return image;
}

// Expected fields after a 14-byte file header and a 40-byte info header: the palette starts at 54
// and the pixel data after 4 bytes per entry, so for 8 bits the offset is 54 + 4 × 256 = 1078 and
// the file size is that offset plus data_size.
std::vector<Field> header(uint32_t width, uint32_t height, int bpp, uint32_t colors, uint32_t data_size) {
  const uint32_t offset = 54 + 4 * colors;
  return {{0, 2, 0x4d42},           {2, 4, offset + data_size},
          {6, 4, 0},                {10, 4, offset},
          {14, 4, 40},              {18, 4, width},
          {22, 4, height},          {26, 2, 1},
          {28, 2, static_cast<uint32_t>(bpp)}, {30, 4, 0},
          {34, 4, data_size},       {38, 4, 0},
          {42, 4, 0},               {46, 4, colors},
          {50, 4, 0}};
}

class SaveLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(SaveLayout, WritesHeaderPaletteAndPaddedRowsBottomFirst) {
  const LayoutCase& c = GetParam();
  test_support::TempDir dir;
  const Image image = make_image(c);
  ASSERT_TRUE(image.Save(dir / "out.bmp")) << image.GetLastError();
  const std::string bytes = test_support::read_file(dir / "out.bmp");
  for (const Field& field : c.header) {
    ASSERT_GE(bytes.size(), field.offset + field.size);
    EXPECT_EQ(read_le(bytes, field.offset, field.size), field.value) << "field at offset " << field.offset;
  }
  const uint32_t colors = image.GetNumColors();
  for (uint32_t i = 0; i < colors; ++i) {
    // Each entry's first three bytes are the first three initialiser values and the fourth is 0.
    // The & 255 follows the uint8_t wrap, since 40 × 7 = 280 is stored as 24.
    EXPECT_EQ(read_le(bytes, 54 + 4 * i, 4), (((255 - i) & 255) << 8) | (((i * 7) & 255) << 16) | (i & 255))
        << "palette entry " << i;
  }
  // Everything after the palette must be pixel rows, so the row comparison also proves that
  // nothing else is appended.
  const std::string rows = bytes.substr(54 + 4 * colors);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.end()), c.rows_bottom_first);
}

// Rows are written bottom first, packed high bit first and padded to 4 bytes. In one_bit the
// bottom row 0,1,1 packs into 0x60 and the top row 1,0,1 into 0xa0. In true_colour each 2-pixel
// row of 6 bytes gets 2 zero bytes, for 16 bytes of data.
INSTANTIATE_TEST_SUITE_P(
    Depths, SaveLayout,
    testing::Values(
        LayoutCase{"one_bit", 3, 2, 1, {{1, 0, 1}, {0, 1, 1}}, header(3, 2, 1, 2, 8), {0x60, 0, 0, 0, 0xa0, 0, 0, 0}},
        LayoutCase{"four_bits",
                   5,
                   2,
                   4,
                   {{1, 2, 3, 4, 5}, {15, 14, 13, 12, 11}},
                   header(5, 2, 4, 16, 8),
                   {0xfe, 0xdc, 0xb0, 0, 0x12, 0x34, 0x50, 0}},
        LayoutCase{"eight_bits",
                   3,
                   2,
                   8,
                   {{7, 8, 9}, {250, 251, 252}},
                   header(3, 2, 8, 256, 8),
                   {250, 251, 252, 0, 7, 8, 9, 0}},
        LayoutCase{"true_colour",
                   2,
                   2,
                   24,
                   {},
                   header(2, 2, 24, 0, 16),
                   {1, 100, 201, 11, 101, 201, 0, 0, 0, 100, 200, 10, 101, 200, 0, 0}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Pillow reads the saved file and sees the colours the sample decoded to.
class SaveAndRead : public testing::TestWithParam<const char*> {};

// The script prints every pixel as six hex digits, top row first, separated by spaces, the same
// form `wanted` is built in, and print adds the final newline. The shell wraps the script in
// double quotes, so it must contain none.
TEST_P(SaveAndRead, PillowSeesTheDecodedColours) {
  const imaging_test::ExpectedImage& expected = imaging_test::expected_image(GetParam());
  Image image;
  ASSERT_TRUE(image.Load(imaging_test::sample_path(GetParam())));
  test_support::TempDir dir;
  ASSERT_TRUE(image.Save(dir / "saved.bmp"));
  std::string output;
  const std::string script =
      "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
      "print(' '.join('%02x%02x%02x' % im.getpixel((x, y)) for y in range(im.height) for x in range(im.width)))";
  ASSERT_EQ(test_support::run_command(test_support::python() + " -c \"" + script + "\" '" +
                                          (dir / "saved.bmp").string() + "'",
                                      &output),
            0)
      << output;
  std::string wanted;
  for (uint32_t color : expected.colors) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", color);
    wanted += (wanted.empty() ? "" : " ") + std::string(hex);
  }
  EXPECT_EQ(output, wanted + "\n");
}

INSTANTIATE_TEST_SUITE_P(Samples, SaveAndRead,
                         testing::Values("png-palette-1bit.png", "bmp-4bit.bmp", "gif-256-colors.gif", "png-rgb.png",
                                         "tiff-bilevel-min-is-white.tif"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Each pixel gets both an index and a colour whatever the depth, and the loaded copy must match
// the original's palette and every GetPixelColor result.
TEST(SaveThenLoad, GivesBackTheSameImageAtEveryDepth) {
  test_support::TempDir dir;
  for (int bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE(bpp);
    Image image;
    ASSERT_TRUE(image.Create(11, 5, bpp));
    for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
      image.SetPaletteColor(i, RGBQuad{static_cast<uint8_t>(3 * i), static_cast<uint8_t>(i), 9, 0});
    }
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 11; ++x) {
        image.SetPixelIndex(x, y, static_cast<uint8_t>(x * 5 + y * 3));
        image.SetPixelColor(x, y, RGBQuad{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 40), 7, 0});
      }
    }
    ASSERT_TRUE(image.Save(dir / "round.bmp"));
    Image back;
    ASSERT_TRUE(back.Load(dir / "round.bmp")) << back.GetLastError();
    EXPECT_EQ(back.GetType(), Image::kTypeBmp);
    EXPECT_EQ(back.GetBpp(), bpp);
    EXPECT_EQ(back.GetPalette(), image.GetPalette());
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 11; ++x) {
        EXPECT_EQ(back.GetPixelColor(x, y), image.GetPixelColor(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(SaveFailure, ReportsWhatWentWrong) {
  test_support::TempDir dir;
  Image empty;
  EXPECT_FALSE(empty.Save(dir / "empty.bmp"));
  // An image never created or loaded has nothing to save, and no file may be left behind.
  EXPECT_EQ(empty.GetLastError(), "no image to save");
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.bmp"));

  Image image;
  ASSERT_TRUE(image.Create(4, 4, 8));
  EXPECT_FALSE(image.Save("/nonexistent/folder/out.bmp"));
  // The message holds the path together with the system's error text.
  EXPECT_EQ(image.GetLastError(), "cannot create /nonexistent/folder/out.bmp: No such file or directory");
  // A full device takes the buffered bytes and fails when they are flushed.
  EXPECT_FALSE(image.Save("/dev/full"));
  EXPECT_EQ(image.GetLastError(), "cannot write image: No space left on device");
}

}  // namespace
