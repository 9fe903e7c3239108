// The sample images of make_samples.py, written once per version of the
// script into the build tree, and what each must decode to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace imaging_test {

struct ExpectedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // 0xRRGGBB; empty when the sample's palette is not known exactly.
  std::vector<uint32_t> palette;
  std::vector<int> indices;  // top row first
  std::vector<uint32_t> colors;  // top row first, flattened onto white
  // Samples with transparency: the alpha a load that keeps it gives, top
  // row first, and that load's colours where they differ from `colors`.
  std::vector<int> alpha;
  std::vector<uint32_t> kept;
  int tolerance = 0;
};

// Path of a sample in the folder the script wrote.
std::filesystem::path sample_path(const std::string& name);
const ExpectedImage& expected_image(const std::string& name);

// 0xRRGGBB of an image pixel given top row first.
uint32_t color_at(const Image& image, uint32_t x, uint32_t top_row);

}  // namespace imaging_test
