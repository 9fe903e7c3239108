#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/conversion.h"
#include "imaging/image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The pages of make_scans.py, written once for the suite.
class LoadPrepared : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scans_ = new test_support::TempDir;
    const std::string script = std::string(LINOVRA_TESTS_DIR) + "/app/make_scans.py";
    std::string output;
    ASSERT_EQ(test_support::run_command(test_support::python() + " " + script + " '" + scans_->path().string() + "'",
                                        &output),
              0)
        << output;
  }
  static void TearDownTestSuite() {
    delete scans_;
    scans_ = nullptr;
  }

  static fs::path scan(const std::string& name) { return scans_->path() / name; }

  // The hand-off raster of the preview's way (load, then prepare) and of the
  // converter's way (load and prepare together), byte for byte.
  void expect_same_raster(const std::string& name, int color_mode) {
    SCOPED_TRACE(name + " in colour mode " + std::to_string(color_mode));
    std::string error;
    Image loaded;
    ASSERT_TRUE(loaded.Load(scan(name).string())) << loaded.GetLastError();
    ASSERT_TRUE(prepare_raster(loaded, color_mode, (out.path() / "then.bmp").string(), &error)) << error;

    Image prepared;
    ASSERT_TRUE(load_prepared(scan(name).string(), color_mode, prepared, &error)) << error;
    EXPECT_EQ(prepared.GetBpp() == 1, color_mode == 0);
    ASSERT_TRUE(save_prepared_raster(prepared, color_mode, (out.path() / "together.bmp").string(), &error)) << error;
    EXPECT_TRUE(test_support::read_file(out.path() / "together.bmp") == test_support::read_file(out.path() / "then.bmp"))
        << "the rasters differ";
  }

  test_support::TempDir out;

 private:
  static test_support::TempDir* scans_;
};

test_support::TempDir* LoadPrepared::scans_ = nullptr;

// Colour, grey, CMYK and progressive JPEGs, whose rows are binarized as they
// are decoded, down to single pixels and rows; the other formats, whose
// decoders report no rows, binarized after the load.
TEST_F(LoadPrepared, BinarizesAsLoadingThenPreparingDoes) {
  for (const char* name :
       {"colour-1x1.jpg", "colour-5x3.jpg", "colour-64x128.jpg", "colour-130x67.jpg", "colour-1531x1093.jpg",
        "grey-1x70.jpg", "grey-333x200.jpg", "grey-640x641.jpg", "progressive-400x300.jpg", "cmyk-400x300.jpg",
        "colour-400x300.png", "colour-400x300.bmp", "colour-400x300.tif", "palette-400x300.gif"}) {
    expect_same_raster(name, 0);
  }
}

TEST_F(LoadPrepared, ReducesColoursAsLoadingThenPreparingDoes) {
  for (const int color_mode : {1, 2}) {
    expect_same_raster("colour-130x67.jpg", color_mode);
    expect_same_raster("palette-400x300.gif", color_mode);
  }
}

// A scan that ends early fails while its first rows are being binarized,
// with the load's own message.
TEST_F(LoadPrepared, ReportsAFailedLoadAsTheLoadDoes) {
  for (const char* name : {"truncated.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    Image loaded;
    ASSERT_FALSE(loaded.Load(scan(name).string()));
    Image prepared;
    std::string error;
    EXPECT_FALSE(load_prepared(scan(name).string(), 0, prepared, &error));
    EXPECT_EQ(error, loaded.GetLastError());
    EXPECT_FALSE(prepared.IsValid());
  }
}

}  // namespace
