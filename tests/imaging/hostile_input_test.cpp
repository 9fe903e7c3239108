// Truncated, corrupt and absurd files: each load fails with a message and
// leaves the image that was there before untouched (the tests run under the
// address and undefined-behaviour sanitizers, which catch what a decoder
// might do on the way).
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "imaging/image.h"
#include "imaging/sample_set.h"

namespace {

// Messages shared by several decoders, compared with GetLastError word for word.
constexpr char kTruncated[] = "truncated image data";
// The wording under the default ceiling; load_test checks that a lower ceiling puts its own number
// into the text.
constexpr char kTooLarge[] = "image too large (more than 2^28 pixels)";
constexpr char kNoPixels[] = "image has no pixels";
constexpr char kUnknown[] = "Decode: Unknown or wrong format";
constexpr char kRunOutside[] = "BMP run-length data runs outside the image";

// One fixture in the imaging fixtures folder and the message its load must leave.
struct HostileCase {
  const char* fixture;
  // The message, or null where the codec library words it.
  const char* error;
};

// Same naming rule as the decode tests: every non-alphanumeric character becomes an underscore.
std::string case_name(const testing::TestParamInfo<HostileCase>& info) {
  std::string name = info.param.fixture;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class HostileFile : public testing::TestWithParam<HostileCase> {};

// A good 13 x 7, 4-bit palette PNG is loaded first, and its palette and the GetEffWidth bytes of
// row 0 are kept to compare after the failing load.
TEST_P(HostileFile, FailsWithAMessageAndKeepsThePreviousImage) {
  const HostileCase& c = GetParam();
  Image image;
  ASSERT_TRUE(image.Load(imaging_test::sample_path("png-palette-4bit.png")));
  const std::vector<RGBQuad> palette = image.GetPalette();
  const std::vector<uint8_t> bottom_row(image.GetBits(0), image.GetBits(0) + image.GetEffWidth());

  EXPECT_FALSE(image.Load(std::string(LINOVRA_FIXTURES) + "/imaging/" + c.fixture));
  // Where the codec library supplies the wording, only a non-empty message is required, so a
  // change in its text does not break the test.
  if (c.error) {
    EXPECT_EQ(image.GetLastError(), c.error);
  } else {
    EXPECT_FALSE(image.GetLastError().empty());
  }
  // Type, depth, size, palette and pixel bytes must all still be the PNG's, so a failing load may
  // not leave a half-decoded image behind.
  EXPECT_EQ(image.GetType(), Image::kTypePng);
  EXPECT_EQ(image.GetBpp(), 4);
  EXPECT_EQ(image.GetWidth(), 13u);
  EXPECT_EQ(image.GetHeight(), 7u);
  EXPECT_EQ(image.GetPalette(), palette);
  EXPECT_EQ(std::vector<uint8_t>(image.GetBits(0), image.GetBits(0) + image.GetEffWidth()), bottom_row);
}

// An empty file and plain text match no format and get the generic decode message.
INSTANTIATE_TEST_SUITE_P(NoKnownFormat, HostileFile,
                         testing::Values(HostileCase{"empty.bin", kUnknown}, HostileCase{"plain-text.txt", kUnknown}),
                         case_name);

// Every BMP failure is worded by the loader itself: header and offset checks, depth and
// compression limits, and run-length data that would write outside the image or end early.
INSTANTIATE_TEST_SUITE_P(
    Bmp, HostileFile,
    testing::Values(HostileCase{"truncated-in-header.bmp", kTruncated},
                    HostileCase{"truncated-pixel-data.bmp", kTruncated},
                    HostileCase{"huge-dimensions.bmp", kTooLarge}, HostileCase{"zero-height.bmp", kNoPixels},
                    HostileCase{"negative-width.bmp", "invalid BMP file"},
                    HostileCase{"bad-header-size.bmp", "invalid BMP header size"},
                    HostileCase{"unsupported-bit-depth.bmp", "unsupported BMP bit depth 2"},
                    HostileCase{"jpeg-compression.bmp", "unsupported BMP compression 4"},
                    HostileCase{"huge-palette.bmp", "invalid BMP palette size"},
                    HostileCase{"data-offset-beyond-end.bmp", kTruncated},
                    HostileCase{"data-offset-inside-header.bmp", "invalid BMP data offset"},
                    HostileCase{"rle8-overrun.bmp", kRunOutside}, HostileCase{"rle4-literal-overrun.bmp", kRunOutside},
                    HostileCase{"rle8-delta-outside.bmp", kRunOutside},
                    HostileCase{"rle8-rows-beyond-height.bmp", kRunOutside},
                    HostileCase{"rle8-missing-end.bmp", kTruncated},
                    HostileCase{"rle-top-down.bmp", "invalid BMP file"}),
    case_name);

// Cases with a null message take their wording from the codec library, while truncation and the
// pixel ceiling still give the shared texts.
INSTANTIATE_TEST_SUITE_P(Png, HostileFile,
                         testing::Values(HostileCase{"truncated-after-header.png", kTruncated},
                                         HostileCase{"truncated-in-idat.png", kTruncated},
                                         HostileCase{"huge-dimensions.png", kTooLarge},
                                         HostileCase{"zero-width.png", nullptr},
                                         HostileCase{"bad-header-crc.png", nullptr},
                                         HostileCase{"corrupt-compressed-data.png", nullptr},
                                         HostileCase{"palette-image-without-palette.png", nullptr}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Jpeg, HostileFile,
                         testing::Values(HostileCase{"truncated-in-scan.jpg", kTruncated},
                                         HostileCase{"huge-dimensions.jpg", kTooLarge},
                                         HostileCase{"zero-height.jpg", nullptr},
                                         HostileCase{"garbage-after-magic.jpg", nullptr}),
                         case_name);

// GIF checks are worded by the loader except for broken LZW data.
INSTANTIATE_TEST_SUITE_P(Gif, HostileFile,
                         testing::Values(HostileCase{"zero-width.gif", kNoPixels},
                                         HostileCase{"huge-dimensions.gif", kTooLarge},
                                         HostileCase{"truncated-frame.gif", kTruncated},
                                         HostileCase{"no-image.gif", "GIF file holds no image"},
                                         HostileCase{"no-colour-table.gif", "GIF image without colour table"},
                                         HostileCase{"corrupt-lzw-data.gif", nullptr}),
                         case_name);

// TIFF directory and strip damage is worded by the loader and names the tag involved, while zero
// width and a missing colour map are left to the codec library.
INSTANTIATE_TEST_SUITE_P(Tiff, HostileFile,
                         testing::Values(HostileCase{"huge-dimensions.tif", kTooLarge},
                                         HostileCase{"zero-width.tif", nullptr},
                                         HostileCase{"truncated-strip.tif", kTruncated},
                                         HostileCase{"directory-beyond-end.tif", kTruncated},
                                         HostileCase{"palette-without-colour-map.tif", nullptr},
                                         HostileCase{"strip-offsets-for-one-of-two-strips.tif",
                                                     "damaged TIFF: StripOffsets has 1 value for 2 strips"},
                                         HostileCase{"strip-byte-counts-missing.tif",
                                                     "damaged TIFF: no StripByteCounts"},
                                         HostileCase{"strip-without-bytes.tif",
                                                     "damaged TIFF: StripByteCounts gives strip 2 no bytes"},
                                         HostileCase{"strip-inside-file-header.tif",
                                                     "damaged TIFF: StripOffsets puts strip 2 inside the file header"},
                                         HostileCase{"strip-inside-directory.tif",
                                                     "damaged TIFF: StripOffsets puts strip 2 inside the directory"},
                                         HostileCase{"strips-overlapping.tif",
                                                     "damaged TIFF: StripOffsets makes strips 1 and 2 overlap"}),
                         case_name);

// A fresh Image that cannot open its file stays invalid, and the message joins the path with the
// system's error text.
TEST(LoadFailure, NamesAFileThatCannotBeOpened) {
  Image image;
  EXPECT_FALSE(image.Load("/nonexistent/picture.png"));
  EXPECT_EQ(image.GetLastError(), "cannot open /nonexistent/picture.png: No such file or directory");
  EXPECT_FALSE(image.IsValid());
}

}  // namespace
