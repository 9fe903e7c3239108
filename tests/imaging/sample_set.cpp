#include "imaging/sample_set.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace imaging_test {
namespace {

class SampleSet {
 public:
  SampleSet() {
    std::string output;
    const std::string script = std::string(LINOVRA_TESTS_DIR) + "/imaging/make_samples.py";
    if (test_support::run_command(test_support::python() + " " + script + " '" + folder_.path().string() + "'",
                                  &output) != 0) {
      throw std::runtime_error("make_samples.py failed: " + output);
    }
    read_manifest();
  }

  const std::filesystem::path& folder() const { return folder_.path(); }

  const ExpectedImage& at(const std::string& name) const {
    const auto found = expected_.find(name);
    if (found == expected_.end()) throw std::runtime_error("no sample " + name);
    return found->second;
  }

 private:
  void read_manifest() {
    std::ifstream in(folder_ / "expected.txt");
    std::string line;
    std::string name;
    ExpectedImage current;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "sample") {
        int bpp = 0;
        fields >> name >> bpp >> current.width >> current.height;
      } else if (key == "palette" || key == "colors") {
        std::vector<uint32_t>& target = key == "palette" ? current.palette : current.colors;
        std::string hex;
        while (fields >> hex) target.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
      } else if (key == "indices") {
        int index = 0;
        while (fields >> index) current.indices.push_back(index);
      } else if (key == "tolerance") {
        fields >> current.tolerance;
      } else if (key == "end") {
        expected_[name] = std::move(current);
        current = ExpectedImage{};
      }
    }
  }

  test_support::TempDir folder_;
  std::map<std::string, ExpectedImage> expected_;
};

const SampleSet& samples() {
  static const SampleSet set;
  return set;
}

}  // namespace

std::filesystem::path sample_path(const std::string& name) { return samples().folder() / name; }

const ExpectedImage& expected_image(const std::string& name) { return samples().at(name); }

uint32_t color_at(const Image& image, uint32_t x, uint32_t top_row) {
  const RGBQuad c = image.GetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(image.GetHeight() - 1 - top_row));
  return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

}  // namespace imaging_test
