// Loading: the format is told by content alone, and transparency comes out
// flattened onto white by v' = (v × a + 255 × (255 − a) + 127) / 255.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "imaging/image.h"
#include "imaging/sample_set.h"
#include "support/test_support.h"

namespace {

// A sample copied under a name whose extension points to another format, or to none, together with
// the type its content must give.
struct DisguiseCase {
  const char* sample;
  const char* disguise;
  int type;
};

TEST(LoadDetection, GoesByContentWhateverTheName) {
  const DisguiseCase cases[] = {
      {"png-rgb.png", "photo.jpg", Image::kTypePng},   {"bmp-8bit.bmp", "scan.png", Image::kTypeBmp},
      {"gif-2-colors.gif", "drawing.bmp", Image::kTypeGif}, {"jpeg-grey.jpg", "no-extension", Image::kTypeJpeg},
      {"tiff-rgb.tif", "page.GIF", Image::kTypeTiff},
  };
  test_support::TempDir dir;
  for (const DisguiseCase& c : cases) {
    SCOPED_TRACE(c.disguise);
    // Each disguise has its own name, so copy_file never meets an existing target, which by
    // default would make it throw.
    std::filesystem::copy_file(imaging_test::sample_path(c.sample), dir / c.disguise);
    Image image;
    ASSERT_TRUE(image.Load(dir / c.disguise)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), c.type);
    // Width is compared to show that the picture was decoded and not only recognised.
    EXPECT_EQ(image.GetWidth(), imaging_test::expected_image(c.sample).width);
  }
}

TEST(LoadDetection, AGivenTypeAcceptsOnlyThatFormat) {
  Image image;
  // With an explicit type a matching file loads, while a BMP given as PNG fails with the same text
  // as an unrecognised file and the loaded PNG stays.
  EXPECT_TRUE(image.Load(imaging_test::sample_path("png-rgb.png"), Image::kTypePng));
  EXPECT_FALSE(image.Load(imaging_test::sample_path("bmp-8bit.bmp"), Image::kTypePng));
  EXPECT_EQ(image.GetLastError(), "Decode: Unknown or wrong format");
  EXPECT_EQ(image.GetType(), Image::kTypePng);
}

// One pixel per (value, alpha) pair, written by Pillow as an RGBA PNG, a grey
// and alpha PNG, a palette PNG with per-entry alpha and an RGBA TIFF. (GIF
// transparent indices and PNG colour keys, which only know alpha 0, are
// among the decoded samples.)
struct FlattenCase {
  int value;
  int alpha;
  int expected;
};

// Worked through the formula: value 0 at alpha 128 gives (0 + 255 × 127 + 127) / 255 = 32512 / 255
// = 127, and value 100 at alpha 100 gives (10000 + 39525 + 127) / 255 = 194. Alpha 0 always gives
// white and alpha 255 gives the value itself.
constexpr FlattenCase kFlattenCases[] = {
    {0, 0, 255},     {200, 0, 255},   {0, 255, 0},     {200, 255, 200}, {0, 128, 127}, {0, 1, 254},
    {255, 1, 255},   {0, 254, 1},     {100, 100, 194}, {200, 100, 233}, {10, 127, 133},
};

TEST(LoadTransparency, FlattensOntoWhiteInEveryCarrier) {
  test_support::TempDir dir;
  std::string pairs;
  // The pairs travel as one argument such as "0,0 200,0 ", which the script splits on spaces and
  // then on commas.
  for (const FlattenCase& c : kFlattenCases) pairs += std::to_string(c.value) + "," + std::to_string(c.alpha) + " ";
  // In the palette carrier the pixel uses index 1, which holds the grey value, and the
  // transparency bytes give entry 0 alpha 255 and entry 1 alpha a, so that pixel carries the pair.
  const std::string script =
      "import sys; from PIL import Image\n"
      "for pair in sys.argv[2].split():\n"
      "    v, a = map(int, pair.split(','))\n"
      "    stem = '%s/%d-%d' % (sys.argv[1], v, a)\n"
      "    Image.new('RGBA', (1, 1), (v, v, v, a)).save(stem + '-rgba.png')\n"
      "    Image.new('LA', (1, 1), (v, a)).save(stem + '-la.png')\n"
      "    p = Image.new('P', (1, 1), 1); p.putpalette([0, 0, 0, v, v, v])\n"
      "    p.save(stem + '-palette.png', transparency=bytes([255, a]))\n"
      "    Image.new('RGBA', (1, 1), (v, v, v, a)).save(stem + '-rgba.tif')\n";
  test_support::write_file(dir / "write.py", script);
  std::string output;
  ASSERT_EQ(test_support::run_command(test_support::python() + " '" + (dir / "write.py").string() + "' '" +
                                          dir.path().string() + "' '" + pairs + "'",
                                      &output),
            0)
      << output;
  for (const FlattenCase& c : kFlattenCases) {
    for (const char* carrier : {"rgba.png", "la.png", "palette.png", "rgba.tif"}) {
      // Files are named value-alpha-carrier, as in 0-128-la.png, matching the stem the script
      // builds.
      const std::string file = std::to_string(c.value) + "-" + std::to_string(c.alpha) + "-" + carrier;
      SCOPED_TRACE(file);
      Image image;
      ASSERT_TRUE(image.Load(dir / file)) << image.GetLastError();
      const RGBQuad pixel = image.GetPixelColor(0, 0);
      // All three channels must equal the flattened value, and the fourth byte must be 0.
      EXPECT_EQ(pixel, (RGBQuad{static_cast<uint8_t>(c.expected), static_cast<uint8_t>(c.expected),
                                static_cast<uint8_t>(c.expected), 0}));
    }
  }
}

}  // namespace

namespace {

// The process-wide pixel ceiling, restored whatever a test does.
struct PixelLimitGuard {
  // Restores kMaxPixels in the destructor, so a failed ASSERT partway through does not leave a
  // lowered ceiling for later tests in the same process.
  ~PixelLimitGuard() { Image::SetPixelLimit(Image::kMaxPixels); }
};

TEST(PixelLimit, EveryDecoderRefusesImagesBeyondTheCeilingInForce) {
  const PixelLimitGuard restore;
  EXPECT_EQ(Image::TooLargeText(), "image too large (more than 2^28 pixels)");
  // Each sample holds 13 x 7 = 91 pixels.
  for (const char* sample : {"bmp-24bit.bmp", "jpeg-rgb.jpg", "gif-2-colors.gif", "png-rgb.png", "tiff-rgb.tif",
                             "tiff-grey-tiled.tif", "bmp-rle8.bmp"}) {
    SCOPED_TRACE(sample);
    const imaging_test::ExpectedImage& expected = imaging_test::expected_image(sample);
    const uint64_t pixels = uint64_t{expected.width} * expected.height;
    Image image;
    // The ceiling is inclusive: for 91 pixels a limit of 90 refuses the load and names 90 in the
    // message, while a limit of 91 lets it through.
    Image::SetPixelLimit(pixels - 1);
    EXPECT_FALSE(image.Load(imaging_test::sample_path(sample)));
    EXPECT_EQ(image.GetLastError(), "image too large (more than " + std::to_string(pixels - 1) + " pixels)");
    Image::SetPixelLimit(pixels);
    EXPECT_TRUE(image.Load(imaging_test::sample_path(sample))) << image.GetLastError();
  }
}

}  // namespace
