/*
 * Tests read_raster, which skips blanks and comments, reads a magic, and passes the stream to the
 * BMP or PNM reader. Code -3 means nothing was left to read and -4 an unknown magic. Each read
 * consumes one whole image, so images that follow one another in a stream are read in order. A
 * PaletteSelection turns one BMP palette index black and reports that entry's colour. Fixture
 * files, randomly damaged images and a pixel ceiling check that every read ends with a bounded
 * code and a complete record or none.
 */
#include "trace/raster_format.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster_bytes.h"
#include "support/case_name.h"
#include "trace/read_status.h"

namespace {

using raster_bytes::Bmp;
using raster_bytes::bytes;
using raster_bytes::le;
using raster_bytes::pack_rows;
using raster_bytes::read_bytes;

// Palette index 0 is black and index 1 white, so a pixel value of 0 draws '#'.
const std::vector<std::uint32_t> kBlackWhite = {0x000000, 0xffffff};

// A one-row, one-bit BMP whose values are palette indices.
std::string small_bmp(const std::vector<int>& row) {
  return Bmp{.width = static_cast<int>(row.size()), .palette = kBlackWhite, .pixels = pack_rows(1, {row})}.encode();
}

struct FormatCase {
  const char* name;
  std::string content;
  int code;
  std::vector<std::string> rows;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ReadRaster : public testing::TestWithParam<FormatCase> {};

TEST_P(ReadRaster, RecognisesTheMagicAfterBlanksAndComments) {
  const FormatCase& c = GetParam();
  const raster_bytes::Outcome outcome = read_bytes(c.content);
  EXPECT_EQ(outcome.code, c.code);
  EXPECT_EQ(outcome.rows, c.rows);
}

// An empty stream, or one holding only blanks and comments, gives -3; any other start gives -4.
// Vertical tab is not skipped as a blank, and a blank between "P" and the digit also gives -4.
INSTANTIATE_TEST_SUITE_P(
    Magic, ReadRaster,
    testing::Values(FormatCase{"empty", "", -3, {}}, FormatCase{"white_space_only", " \t\r\n\f", -3, {}},
                    FormatCase{"comments_only", "# one\n  # two", -3, {}},
                    FormatCase{"comment_ending_the_stream", "\n#", -3, {}},
                    FormatCase{"blanks_and_comments_before_pbm", "\n\t# scanned\r\n  # twice\n\fP4 3 1\n\xa0", 0,
                               {"#.#"}},
                    FormatCase{"blanks_and_comments_before_bmp", " # prepared\n\n" + small_bmp({0, 1}), 0, {"#."}},
                    FormatCase{"p7", "P7 1 1 1", -4, {}}, FormatCase{"p_and_a_letter", "Px", -4, {}},
                    FormatCase{"p0", "P0 1 1 1", -4, {}}, FormatCase{"lone_p", "P", -4, {}},
                    FormatCase{"bm_lower_case", "bm", -4, {}},
                    // The second magic byte is taken as it comes.
                    FormatCase{"blank_inside_the_magic", "P 1 1 1 1", -4, {}},
                    FormatCase{"vertical_tab_is_no_blank", "\vP1 1 1 1", -4, {}}),
    test_support::CaseName());

// Each image is read in full, so the next one starts where it ended; the
// first BMP declares four bytes more than its pixels, which must be passed.
TEST(ReadRaster, ImagesOneAfterAnother) {
  // If the reader stopped at the end of the pixels, the next read would meet "P7" and return -4
  // instead of the second image.
  Bmp first{.width = 2, .palette = kBlackWhite, .pixels = pack_rows(1, {{0, 1}}) + "P7xy"};
  const std::string stream = first.encode() + small_bmp({1, 0}) + "P2 2 1 9 0 9" + "P4 1 1\n" +
                             bytes({0x80}) + "\n# done\n";
  test_support::FilePtr in = raster_bytes::stream_of(stream);
  const std::vector<std::vector<std::string>> expected = {{"#."}, {".#"}, {"#."}, {"#"}};
  for (const auto& rows : expected) {
    const raster_bytes::Outcome outcome = raster_bytes::read_once(in.get());
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.rows, rows);
  }
  EXPECT_EQ(raster_bytes::read_once(in.get()).code, -3);
}

TEST(ReadRaster, TrailingBytesThatNameNoFormat) {
  // Zero bytes are neither blanks nor a magic, so the second read gives -4 rather than -3.
  test_support::FilePtr in = raster_bytes::stream_of(small_bmp({0}) + std::string(4, '\0'));
  EXPECT_EQ(raster_bytes::read_once(in.get()).code, 0);
  EXPECT_EQ(raster_bytes::read_once(in.get()).code, -4);
}

TEST(ReadRaster, SelectionAppliesToBmpOnly) {
  // Every entry but index 3 is white. Index 3 is light too, so by brightness the whole row comes
  // out white.
  std::vector<std::uint32_t> palette(16, 0xffffff);
  palette[3] = 0xc0d0e0;
  const std::string indexed =
      Bmp{.width = 3, .bits = 4, .palette = palette, .pixels = pack_rows(4, {{3, 0, 3}})}.encode();
  // Pixels holding index 3 become black, and layer_color is overwritten with that entry's colour.
  PaletteSelection selection{3, 0x777777};
  raster_bytes::Outcome outcome = read_bytes(indexed, 0.5, &selection);
  EXPECT_EQ(outcome.rows, std::vector<std::string>{"#.#"});
  EXPECT_EQ(selection.layer_color, 0xc0d0e0);
  EXPECT_EQ(read_bytes(indexed).rows, std::vector<std::string>{"..."}) << "by brightness every entry is light";

  selection.layer_color = 0x777777;
  // PNM input ignores the selection: pixels are judged by value, and layer_color keeps its
  // previous value.
  outcome = read_bytes("P1 2 1 10", 0.5, &selection);
  EXPECT_EQ(outcome.rows, std::vector<std::string>{"#."});
  EXPECT_EQ(selection.layer_color, 0x777777);
}

struct HostileFile {
  const char* name;
  int code;
};

class HostileFixture : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileFixture, IsRefusedOrReadWithinBounds) {
  const HostileFile& c = GetParam();
  test_support::FilePtr in =
      test_support::open_file(std::filesystem::path(LINOVRA_FIXTURES) / "readers" / c.name, "rb");
  ASSERT_TRUE(in);
  const raster_bytes::Outcome outcome = raster_bytes::read_once(in.get());
  EXPECT_EQ(outcome.code, c.code);
  // A record comes back exactly when the code is not negative. No fixture may produce a black
  // pixel.
  EXPECT_EQ(static_cast<bool>(outcome.bitmap), c.code >= 0);
  for (const std::string& row : outcome.rows) EXPECT_EQ(row.find('#'), std::string::npos);
}

// Huge declared sizes return kReadTooLarge, while broken headers and offsets return -2. Run-length
// data on a zero width is read only partly and returns 1.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFixture,
    testing::Values(HostileFile{"rle8_deltas_far_beyond_image.bmp", 0}, HostileFile{"rle4_runs_on_zero_width.bmp", 1},
                    HostileFile{"bmp_width_2147483647.bmp", kReadTooLarge}, HostileFile{"bmp_colors_used_4294967295.bmp", -2},
                    HostileFile{"bmp_data_offset_4294967295.bmp", -2},
                    HostileFile{"bmp_info_header_cut_short.bmp", -2},
                    HostileFile{"pgm_dimensions_beyond_int.pgm", kReadTooLarge}, HostileFile{"ppm_samples_beyond_int.ppm", 0}),
    [](const testing::TestParamInfo<HostileFile>& info) {
      std::string name = info.param.name;
      // Dots in file names become underscores, so the names remain valid test names.
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

// Puts back all but the lowest byte of a BMP's width and height: the
// allocation bound has its own tests, and records of gigabytes would only
// make this one slow under the sanitizers.
void keep_sizes_small(const std::string& seed, std::string* damaged) {
  // Only BMP seeds are touched. A low byte of 12 at offset 14 marks the 12-byte core header, whose
  // width and height are two bytes each at offsets 18 and 20; otherwise they are four bytes each
  // at 18 and 22.
  if (seed.compare(0, 2, "BM") != 0) return;
  const bool core = seed[14] == 12;
  const std::vector<int> high_bytes = core ? std::vector<int>{19, 21} : std::vector<int>{19, 20, 21, 23, 24, 25};
  for (int i : high_bytes)
    if (i < static_cast<int>(damaged->size())) (*damaged)[i] = seed[i];
}

// Valid images of every encoding with a few bytes changed or cut off: every
// read ends with a code, and a record handed back is whole.
TEST(HostileInput, DamagedImagesAreReadWithinBounds) {
  std::vector<std::uint32_t> sixteen(16, 0xffffff);
  sixteen[0] = 0;
  const std::vector<std::string> seeds = {
      small_bmp({0, 1, 1, 0, 1, 0, 0, 1, 1}),
      Bmp{.width = 3, .height = -2, .bits = 8, .colors_used = 2, .palette = kBlackWhite,
          .pixels = pack_rows(8, {{0, 1, 0}, {1, 1, 0}})}
          .encode(),
      Bmp{.header_size = 12, .width = 3, .height = 2, .bits = 4, .palette = sixteen,
          .pixels = pack_rows(4, {{0, 1, 0}, {1, 0, 1}})}
          .encode(),
      Bmp{.width = 3, .height = 2, .bits = 24, .pixels = std::string(24, '\x40')}.encode(),
      Bmp{.header_size = 108, .width = 2, .height = 2, .bits = 32, .compression = 3,
          .pixels = std::string(16, '\x10')}
          .encode(),
      Bmp{.width = 4, .height = 3, .bits = 8, .compression = 1, .colors_used = 2, .palette = kBlackWhite,
          .pixels = bytes({3, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0, 2, 1, 1, 2, 0, 0, 1})}
          .encode(),
      Bmp{.width = 5, .height = 3, .bits = 4, .compression = 2, .palette = sixteen,
          .pixels = bytes({5, 0x01, 0, 0, 0, 5, 0x01, 0x10, 0x01, 0, 0, 2, 1, 1, 2, 0, 0, 1})}
          .encode(),
      "P1 3 2 101 010", "P2 2 2 9 1 8 4 5", "P3 1 2 9 1 2 3 4 5 6", "P4 9 2\n\xa5\x80\x5a\x00",
      "P5 2 2 300\n\x01\x00\x00\x10\x00\xff\x01\x2c", "P6 1 1 255\n\x10\x20\x30",
  };
  // A fixed seed makes each failure repeatable.
  std::mt19937 random(1234);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      std::string damaged = seed;
      // One to four bytes are replaced, and in about one round in four the string is then cut to a
      // random length, which may be zero.
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) damaged[random() % damaged.size()] = static_cast<char>(random() % 256);
      keep_sizes_small(seed, &damaged);
      if (random() % 4 == 0) damaged.resize(random() % damaged.size());
      // The image is doubled so that a read which ends cleanly is followed by a second image.
      test_support::FilePtr in = raster_bytes::stream_of(damaged + damaged);
      // Odd rounds read with a random palette index to select; even rounds read by brightness.
      PaletteSelection selection{static_cast<int>(random() % 256), 0};
      for (int image = 0; image < 3; ++image) {
        BitmapPtr bitmap;
        const int code = read_raster(in.get(), 0.5, &bitmap, round % 2 ? &selection : nullptr);
        // Every code must lie between kReadTooLarge and 1.
        ASSERT_TRUE(code >= kReadTooLarge && code <= 1) << code;
        ASSERT_EQ(static_cast<bool>(bitmap), code >= 0);
        if (code < 0) break;
        // Reading every pixel lets the sanitizer check the record's rows.
        const std::vector<std::string> rows = raster_bytes::picture(*bitmap);
        ASSERT_EQ(static_cast<int>(rows.size()), bitmap->h);
        for (const std::string& row : rows) ASSERT_EQ(static_cast<int>(row.size()), bitmap->w);
        // Only a complete read goes on to the next image, so a third read can only meet the end of
        // the stream.
        if (code != 0) break;
      }
    }
  }
}

}  // namespace

namespace {

struct CeilingCase {
  const char* name;
  std::string content;
  std::uint64_t limit;
  int code;
};

void PrintTo(const CeilingCase& c, std::ostream* os) { *os << c.name; }

class RasterCeiling : public testing::TestWithParam<CeilingCase> {};

// A raster declaring more pixels than the ceiling gets no memory, however
// few bytes say so; one just within it is read as always.
TEST_P(RasterCeiling, RefusesWhatItDeclaresBeyondTheLimit) {
  const CeilingCase& c = GetParam();
  const raster_bytes::RasterLimitGuard guard(c.limit);
  // Both the brightness path and the palette-selection path must refuse the same sizes.
  for (const bool indexed : {false, true}) {
    PaletteSelection selection{0, 0};
    test_support::FilePtr in = raster_bytes::stream_of(c.content);
    BitmapPtr bitmap;
    const int code = read_raster(in.get(), 0.5, &bitmap, indexed ? &selection : nullptr);
    EXPECT_EQ(code, c.code) << (indexed ? "selecting" : "by brightness");
    if (code == kReadTooLarge) {
      EXPECT_FALSE(bitmap);
      // The message writes the default ceiling as "2^28" and any other ceiling in decimal.
      EXPECT_EQ(read_failure_text(code), "raster too large (more than " +
                                             (c.limit == kDefaultRasterPixelLimit ? std::string("2^28")
                                                                                  : std::to_string(c.limit)) +
                                             " pixels)");
    }
  }
}

// The length is given explicitly because the data holds a zero byte: 7 header bytes plus 4 pixel
// bytes. The image is 9 x 2 = 18 pixels, so a ceiling of 18 passes and 17 refuses.
const std::string kSmallPbm("P4 9 2\n\xa5\x80\x5a\x00", 11);

// Run-length data that ends the bitmap at once may declare any height.
std::string rle8_declaring(std::int32_t width, std::int32_t height) {
  // The pixel bytes 0, 1 are the RLE end-of-bitmap escape.
  return Bmp{.width = width, .height = height, .bits = 8, .compression = 1, .colors_used = 2,
             .palette = kBlackWhite, .pixels = bytes({0, 1})}
      .encode();
}

// A negative height is a top-down BMP: 13 * 201326585 pixels exceed the default ceiling. 13 * 20 =
// 260 pixels pass at a limit of 260 and fail at 259.
INSTANTIATE_TEST_SUITE_P(
    Declared, RasterCeiling,
    testing::Values(CeilingCase{"bmp_rle8_top_down_201m_rows", rle8_declaring(13, -201326585),
                                kDefaultRasterPixelLimit, kReadTooLarge},
                    CeilingCase{"bmp_rle8_at_the_limit", rle8_declaring(13, 20), 260, kReadComplete},
                    CeilingCase{"bmp_rle8_one_pixel_beyond", rle8_declaring(13, 20), 259, kReadTooLarge},
                    CeilingCase{"pgm_row_of_2g_pixels", "P5 2147483647 1 255\n\x10", kDefaultRasterPixelLimit,
                                kReadTooLarge},
                    CeilingCase{"pbm_at_the_limit", kSmallPbm, 18, kReadComplete},
                    CeilingCase{"pbm_one_pixel_beyond", kSmallPbm, 17, kReadTooLarge}),
    test_support::CaseName());

}  // namespace
