// Replays every input of fuzz/regression (hand-made hostile files and what
// the fuzz targets found) through the image kit's loading path and through
// both raster readers, under the sanitizers of the test build. Each load
// either fails with a message of its own (never "out of memory": a small
// file must not need much) or gives a consistent image; expected.txt names
// the exact message where one is known.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/image.h"
#include "trace/index_plane.h"
#include "trace/raster_format.h"
#include "trace/read_status.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::path(LINOVRA_REGRESSION_DIR);

bool is_input(const fs::path& path) {
  const std::string name = path.filename().string();
  return name != "expected.txt" && name != "README.md";
}

std::vector<std::string> input_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kFolder)) {
    if (entry.is_regular_file() && is_input(entry.path())) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "NAME: message" lines; '#' starts a comment line.
const std::map<std::string, std::string>& expected_errors() {
  static const std::map<std::string, std::string> errors = [] {
    std::map<std::string, std::string> read;
    std::ifstream in(kFolder / "expected.txt");
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(": ");
      if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
      read[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return read;
  }();
  return errors;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

class RegressionInput : public testing::TestWithParam<std::string> {};

// Flattened, and with the alpha kept: the same outcome both ways.
TEST_P(RegressionInput, LoadsConsistentlyOrFailsWithAMessage) {
  for (const bool keep_alpha : {false, true}) {
    SCOPED_TRACE(keep_alpha ? "alpha kept" : "flattened");
    Image image;
    image.SetLoadTransparency(LoadTransparency{RGBQuad{255, 255, 255, 0}, keep_alpha});
    const bool loaded = image.Load(kFolder / GetParam());
    const auto expected = expected_errors().find(GetParam());
    if (expected != expected_errors().end()) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(image.GetLastError(), expected->second);
    }
    if (!loaded) {
      EXPECT_FALSE(image.IsValid());
      EXPECT_FALSE(image.GetLastError().empty());
      EXPECT_NE(image.GetLastError(), "out of memory");
      continue;
    }
    ASSERT_TRUE(image.IsValid());
    EXPECT_GT(image.GetWidth(), 0u);
    EXPECT_GT(image.GetHeight(), 0u);
    EXPECT_LE(uint64_t{image.GetWidth()} * image.GetHeight(), Image::GetPixelLimit());
    EXPECT_EQ(image.GetNumColors(), image.GetBpp() == 24 ? 0u : 1u << image.GetBpp());
    EXPECT_GE(image.GetEffWidth() * 8, uint64_t{image.GetWidth()} * image.GetBpp());
    EXPECT_TRUE(keep_alpha || !image.HasAlpha());
  }
}

// The readers hand back what they reach of each image in the stream and
// stop at the first one they cannot read.
TEST_P(RegressionInput, RasterReadersEndCleanly) {
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "selecting index 1" : "by brightness");
    std::unique_ptr<FILE, FileCloser> in(std::fopen((kFolder / GetParam()).c_str(), "rb"));
    ASSERT_TRUE(in);
    PaletteSelection selection;
    selection.index = 1;
    for (int images = 0; images < 64; ++images) {
      BitmapPtr bitmap;
      const long before = std::ftell(in.get());
      const int code = read_raster(in.get(), 0.5, &bitmap, indexed ? &selection : nullptr);
      ASSERT_GE(code, kReadTooLarge);
      ASSERT_LE(code, kReadEndedEarly);
      if (code < 0) {
        EXPECT_FALSE(read_failure_text(code).empty());
        break;
      }
      ASSERT_TRUE(bitmap);
      EXPECT_GE(bitmap->w, 0);
      EXPECT_GE(bitmap->h, 0);
      if (std::ftell(in.get()) == before) break;
    }
  }
}

// The colour-layer run's one read of each raster into palette indexes: a
// plane whose counts add up to its pixels, or a bitmap for the encodings
// that select no index, or a failure that leaves no plane behind.
TEST_P(RegressionInput, IndexPlaneReadEndsCleanly) {
  std::unique_ptr<FILE, FileCloser> in(std::fopen((kFolder / GetParam()).c_str(), "rb"));
  ASSERT_TRUE(in);
  for (int images = 0; images < 64; ++images) {
    IndexPlane plane;
    BitmapPtr bitmap;
    const long before = std::ftell(in.get());
    const int code = read_raster_indexes(in.get(), 0.5, &plane, &bitmap);
    ASSERT_GE(code, kReadTooLarge);
    ASSERT_LE(code, kReadEndedEarly);
    if (code != kReadComplete) {
      EXPECT_FALSE(plane.pixels);
      break;
    }
    if (plane.pixels) {
      uint64_t counted = 0;
      for (const uint64_t count : plane.counts) counted += count;
      EXPECT_EQ(counted, uint64_t(plane.width) * uint64_t(plane.height));
      EXPECT_EQ(plane.row_indexes.size(), plane.width >= kRowIndexSetMinWidth ? size_t(plane.height) : 0u);
    } else {
      ASSERT_TRUE(bitmap);
    }
    if (std::ftell(in.get()) == before) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RegressionInput, testing::ValuesIn(input_names()), test_name);

}  // namespace
