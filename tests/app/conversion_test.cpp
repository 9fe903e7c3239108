/*
 * Tests the conversion front end: parsing the scale text, normalising the output folder and file
 * stem, whole conversion runs, the colour-mode raster hand-off and the private temp folder. A
 * RecordingHost takes the place of the window system: it records every message, yes/no question
 * and opened folder, and it can replace the request's paths when refreshed. The RunConversion
 * fixture gives each test its own output folder and its own TMPDIR, so the hand-off raster that
 * run_conversion writes lands in a per-test temp folder. The run's order is pinned down: check the
 * stored paths, refresh from the fields, reduce the image and write the raster, trace and write
 * the file, then ask about opening the folder. The tests also read the render_settings and
 * layer_table globals that a run leaves behind.
 */
#include "app/conversion.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/private_temp.h"
#include "imaging/image.h"
#include "support/test_support.h"
#include "trace/layer_table.h"
#include "trace/render_settings.h"

namespace {

namespace fs = std::filesystem;

// The table fixes the rule: the second number divided by the first, truncated and at least 1. So
// "3:10" gives 3, "1:2.5" gives 2 and "2:1" gives 1. A missing, zero or unreadable part gives 1,
// spaces are tolerated, a third field is ignored, and a huge ratio clamps to the int maximum.
TEST(OutputScale, ReadsTheRatioOfTheScaleText) {
  const std::pair<const char*, int> cases[] = {
      {"1:1", 1},   {"1:10", 10}, {"1:8", 8},     {"1:2.5", 2}, {"3:10", 3}, {"5", 1},
      {"0:5", 1},   {"1:0", 1},   {"-1:5", 5},    {"1:5:7", 5}, {"", 1},     {"a:b", 1},
      {"2:1", 1},   {" 1 : 4", 4}, {"1:1e300", 2147483647},
  };
  for (const auto& [text, scale] : cases) EXPECT_EQ(output_scale_from_text(text), scale) << text;
}

TEST(OutputNaming, FolderAndStem) {
  // Trailing blanks are trimmed and then one slash is appended if none ends the text. Blank-only
  // text becomes empty, which the run treats like a missing folder.
  const std::pair<const char*, const char*> folders[] = {
      {"/out/", "/out/"}, {"/out   ", "/out/"}, {"/out", "/out/"}, {"  \t", ""}, {"", ""}, {"/", "/"}};
  for (const auto& [folder, normalized] : folders) EXPECT_EQ(normalize_output_folder(folder), normalized) << folder;

  const std::pair<const char*, const char*> stems[] = {
      {"/img/photo.large.png", "photo.large"}, {"/my.dir/scan", "scan"}, {"drawing.bmp", "drawing"},
      {"/a/b/.hidden", ""}, {"noext", "noext"}};
  for (const auto& [path, stem] : stems) EXPECT_EQ(output_stem(path), stem) << path;
}

// The window system as the tests see it: what was shown and asked.
class RecordingHost : public ConversionHost {
 public:
  void show_message(const std::string& text) override { messages.push_back(text); }
  bool ask_yes_no(const std::string& text, const std::string& caption) override {
    // Caption and text are joined with "|" so a single string comparison checks both.
    questions.push_back(caption + "|" + text);
    return answer_yes;
  }
  void open_folder(const std::string& folder) override { opened.push_back(folder); }
  // Models the user having edited the fields; a value replaces the request's path only if
  // something was typed.
  void refresh_request(ConversionRequest& request) override {
    ++refreshes;
    if (!typed_input.empty()) request.input_path = typed_input;
    if (!typed_folder.empty()) request.output_folder = typed_folder;
  }

  // Defaults to "No", so runs do not open the folder unless a test opts in.
  bool answer_yes = false;
  std::string typed_input;
  std::string typed_folder;
  int refreshes = 0;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::vector<std::string> opened;
};

Image drawing_image(int width, int height) {
  const test_support::TestBitmap art = test_support::make_line_art(width, height);
  Image image;
  EXPECT_TRUE(image.Create(width, height, 24));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Strokes become grey 30 and the ground grey 220; the colour-mode test below expects these
      // as black and silver.
      const uint8_t v = art.get(x, y) ? 30 : 220;
      image.SetPixelColor(x, y, RGBQuad{v, v, v, 0});
    }
  return image;
}

// Points TMPDIR at a folder of the test's own, so that parallel tests do
// not share the hand-off raster.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& folder) {
    // The previous value is kept so the destructor can restore it, or unset TMPDIR if there was
    // none.
    if (const char* old = getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class RunConversion : public testing::Test {
 protected:
  test_support::TempDir dir;
  test_support::TempDir temp;
  // Members are built in declaration order, so temp exists before TMPDIR points into it, and
  // TMPDIR is restored before temp is destroyed.
  ScopedTmpdir tmpdir{temp.path()};
  RecordingHost host;
  Image image = drawing_image(120, 90);
};

TEST_F(RunConversion, ChecksTheStoredPathsBeforeAnythingElse) {
  ConversionRequest request{"", dir.path().string(), 0, 0, "1:1"};
  host.typed_input = "/typed/but/not/stored.png";
  // The typed input would be valid, yet the empty stored path is reported; the zero refresh count
  // shows the check ran first.
  run_conversion(request, image, host);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Please input image file."});
  EXPECT_EQ(host.refreshes, 0) << "the check sees the stored value, before the refresh";

  host.messages.clear();
  ConversionRequest no_folder{"/img/a.png", "", 0, 0, "1:1"};
  run_conversion(no_folder, image, host);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Please selected output folder."});
  // The missing folder stops the run before the image is reduced in place.
  EXPECT_EQ(image.GetBpp(), 24) << "nothing was done to the image";
}

TEST_F(RunConversion, WritesEachFormatAndOffersTheFolder) {
  const std::pair<int, const char*> types[] = {{0, "scan.svg"}, {1, "scan.dxf"}, {2, "scan.eps"}};
  for (const auto& [type, name] : types) {
    host.questions.clear();
    // Trailing blanks in the folder must be trimmed, and "1:2" must set the output scale to 2. The
    // types 0, 1 and 2 map to the svg, dxf and eps extensions.
    ConversionRequest request{"/photos/scan.png", dir.path().string() + "  ", type, 0, "1:2"};
    // Each run reduces its image in place, so every format works on a fresh copy of the 24-bit
    // drawing.
    Image copy = image;
    run_conversion(request, copy, host);
    ASSERT_TRUE(host.messages.empty()) << host.messages.front();
    EXPECT_GT(fs::file_size(dir / name), 0u) << name;
    // The normalised folder is written back into the caller's request.
    EXPECT_EQ(request.output_folder, dir.path().string() + "/") << "the folder stays normalised";
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], "Quorlis|Convert finished, do you need to open the output folder now? \nOutput folder is " +
                                     dir.path().string() + "/");
    EXPECT_EQ(copy.GetBpp(), 1) << "the preview image is now the two-colour raster";
    EXPECT_EQ(render_settings.output_scale, 2);
  }
  EXPECT_TRUE(host.opened.empty()) << "No opens nothing";
  // Mode 0 must leave no layers in the shared table for later runs.
  EXPECT_TRUE(layer_table.all_empty());

  host.answer_yes = true;
  ConversionRequest request{"/photos/scan.png", dir.path().string(), 0, 0, "1:1"};
  run_conversion(request, image, host);
  EXPECT_EQ(host.opened, std::vector<std::string>{dir.path().string() + "/"});
}

TEST_F(RunConversion, UsesThePathsTypedIntoTheFieldsAfterTheChecks) {
  ConversionRequest request{"/stored/old.png", "/stored/folder", 0, 0, "1:1"};
  host.typed_input = "/typed/new.jpg";
  // The stored folder does not exist, so output appearing here and named after the typed "new.jpg"
  // shows the refreshed values were used.
  host.typed_folder = dir.path().string();
  run_conversion(request, image, host);
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();
  EXPECT_TRUE(fs::exists(dir / "new.svg"));
}

TEST_F(RunConversion, AnEmptyFolderAfterTrimmingIsAsked) {
  ConversionRequest request{"/img/a.png", "   ", 0, 0, "1:1"};
  run_conversion(request, image, host);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Please selected output folder."});
}

TEST_F(RunConversion, FailuresAreReportedAndLeaveNoFile) {
  // No image in the preview: no stale hand-off raster may be traced.
  Image empty;
  ConversionRequest request{"/img/a.png", dir.path().string(), 0, 0, "1:1"};
  // This run leaves a valid raster in the temp folder; removing its output lets the next check
  // prove that raster was not traced again.
  run_conversion(request, image, host);  // leaves a valid raster behind
  ASSERT_TRUE(host.messages.empty());
  fs::remove(dir / "a.svg");
  run_conversion(request, empty, host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find("no image"), std::string::npos) << host.messages[0];
  EXPECT_FALSE(fs::exists(dir / "a.svg"));

  // An output file that cannot be created names its path.
  host.messages.clear();
  // The missing folder is not created, so opening the file fails and the message must carry the
  // full path.
  ConversionRequest unwritable{"/img/a.png", (dir / "missing" / "folder").string(), 0, 0, "1:1"};
  run_conversion(unwritable, image, host);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].find((dir / "missing" / "folder" / "a.svg").string()), std::string::npos)
      << host.messages[0];
  // The one question comes from the first successful run; the two failures added none.
  EXPECT_EQ(host.questions.size(), 1u) << "no completion prompt after a failure";
}

TEST_F(RunConversion, AnAllWhiteImageGivesAnEmptyDrawing) {
  Image white;
  ASSERT_TRUE(white.Create(40, 30, 8));
  white.SetGrayPalette();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) white.SetPixelIndex(x, y, 255);
  ConversionRequest request{"/img/white.png", dir.path().string(), 0, 0, "1:1"};
  run_conversion(request, white, host);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.questions.size(), 1u);
  const std::string svg = test_support::read_file(dir / "white.svg");
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // The drawing is still closed properly but has no shapes.
  EXPECT_EQ(svg.find("<path"), std::string::npos);
}

// The colour modes reduce the preview's image in place and hand over a
// palettized raster: grey levels for 256 colours, the 16-colour palette for
// 16, and a two-colour image as a 4-bit copy, since the colour run selects by
// palette index only from 2 bits up.
TEST_F(RunConversion, ColourModesHandOverPalettizedRasters) {
  Image two_colour;
  ASSERT_TRUE(two_colour.Create(40, 30, 1));
  two_colour.SetPaletteColor(0, RGBQuad{0, 0, 0, 0});
  two_colour.SetPaletteColor(1, RGBQuad{255, 255, 255, 0});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) two_colour.SetPixelIndex(x, y, (x / 10 + y / 10) % 2);
  struct Case {
    const char* name;
    const Image& source;
    int color_mode;
    int image_bpp;
    int raster_bpp;
    bool grey;
  };
  const Case cases[] = {
      {"256 colours from true colour", image, 1, 8, 8, true},
      {"256 colours from two colours", two_colour, 1, 8, 8, true},
      {"16 colours from true colour", image, 2, 4, 4, false},
      {"16 colours from two colours", two_colour, 2, 1, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image copy = c.source;
    std::string error;
    ASSERT_TRUE(prepare_raster(copy, c.color_mode, (dir / "raster.bmp").string(), &error)) << error;
    EXPECT_EQ(copy.GetBpp(), c.image_bpp);
    EXPECT_EQ(copy.IsGrayScale(), c.grey);
    Image raster;
    ASSERT_TRUE(raster.Load((dir / "raster.bmp").string())) << raster.GetLastError();
    EXPECT_EQ(raster.GetBpp(), c.raster_bpp);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // The saved raster must match the reduced preview image pixel for pixel.
        ASSERT_EQ(raster.GetPixelColor(x, y), copy.GetPixelColor(x, y)) << x << "," << y;
      }
  }
}

TEST_F(RunConversion, ColourModesWriteLayersInEachFormatAndLeaveTheTableEmpty) {
  const std::pair<int, const char*> types[] = {{0, "scan.svg"}, {1, "scan.dxf"}, {2, "scan.eps"}};
  // The mode loop is outer, so the svg read below is the one written in mode 2, and the dxf and
  // eps runs do not overwrite it.
  for (const int mode : {1, 2}) {
    for (const auto& [type, name] : types) {
      SCOPED_TRACE(std::string(name) + " in mode " + std::to_string(mode));
      host.questions.clear();
      ConversionRequest request{"/photos/scan.png", dir.path().string(), type, mode, "1:1"};
      Image copy = image;
      run_conversion(request, copy, host);
      ASSERT_TRUE(host.messages.empty()) << host.messages.front();
      EXPECT_EQ(host.questions.size(), 1u);
      EXPECT_GT(fs::file_size(dir / name), 0u);
      EXPECT_EQ(render_settings.color_mode, mode);
      // The layers built for a colour run are cleared once the file is written.
      EXPECT_TRUE(layer_table.all_empty());
    }
  }
  // The 16-colour run: dark strokes in black, the light ground (220) in silver.
  const std::string svg = test_support::read_file(dir / "scan.svg");
  EXPECT_NE(svg.find("<path fill=\"#000000\""), std::string::npos);
  EXPECT_NE(svg.find("<path fill=\"#c0c0c0\""), std::string::npos);
}

TEST(PrivateTemp, FolderIsPrivateToTheUser) {
  test_support::TempDir dir;
  ScopedTmpdir tmpdir(dir.path());
  std::string error;
  const std::string raster = temp_raster_path(&error);
  // The folder name carries the user id, so users sharing one TMPDIR get separate folders; the
  // folder is created with mode 0700.
  EXPECT_EQ(raster, dir.path().string() + "/linovra-" + std::to_string(getuid()) + "/Ombrelt.bmp") << error;
  struct stat info;
  ASSERT_EQ(stat((dir.path().string() + "/linovra-" + std::to_string(getuid())).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A folder that others may enter, or a link in its place, is refused.
  chmod((dir.path().string() + "/linovra-" + std::to_string(getuid())).c_str(), 0777);
  EXPECT_EQ(temp_raster_path(&error), "");
  EXPECT_NE(error.find("open to other users"), std::string::npos);
  fs::remove_all(dir / ("linovra-" + std::to_string(getuid())));
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / ("linovra-" + std::to_string(getuid())));
  // A symlink to a real folder also yields an empty path.
  EXPECT_EQ(temp_raster_path(&error), "");
}

}  // namespace
