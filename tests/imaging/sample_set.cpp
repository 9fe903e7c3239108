/*
 * Writes the sample images once and answers the imaging tests' lookups. The first call to
 * sample_path or expected_image builds a function-local static SampleSet. That set takes its
 * folder from write_samples, which reuses the folder keyed by a hash of the script's text or else
 * runs make_samples.py, and then parses the folder's expected.txt into a map from sample name to
 * ExpectedImage. color_at turns a top-first row into the bottom-up y that GetPixelColor takes.
 */
#include "imaging/sample_set.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace imaging_test {
namespace {

namespace fs = std::filesystem;

// The samples are written once per version of the script and shared by the
// test processes (ctest runs every test in a process of its own): a process
// writes them to a folder of its own and renames it into place, so a reader
// sees all of them or none.
fs::path write_samples() {
  const std::string script = std::string(LINOVRA_TESTS_DIR) + "/imaging/make_samples.py";
  char key[32];
  // The key is the hex form of the standard hash of the script's text, so a changed script leads
  // to a new folder while an unchanged one is reused.
  std::snprintf(key, sizeof key, "%zx", std::hash<std::string>{}(test_support::read_file(script)));
  const fs::path root = fs::path(LINOVRA_BINARY_DIR) / "test-data";
  const fs::path folder = root / (std::string("imaging-samples-") + key);
  // Only a finished staging folder is renamed into place, so the presence of expected.txt means
  // every sample is there.
  if (fs::exists(folder / "expected.txt")) return folder;
  const fs::path staging = folder.string() + "." + std::to_string(getpid());
  fs::create_directories(root);
  std::string output;
  if (test_support::run_command(test_support::python() + " " + script + " '" + staging.string() + "'", &output) != 0) {
    throw std::runtime_error("make_samples.py failed: " + output);
  }
  std::error_code lost_race;
  // If another process renamed its folder first, this rename fails and this copy is removed, and
  // the other process's output of the same script is used.
  fs::rename(staging, folder, lost_race);
  if (lost_race) fs::remove_all(staging);
  return folder;
}

class SampleSet {
 public:
  SampleSet() : folder_(write_samples()) { read_manifest(); }

  const fs::path& folder() const { return folder_; }

  const ExpectedImage& at(const std::string& name) const {
    const auto found = expected_.find(name);
    // An unknown name throws, which gtest reports as a failure of the calling test.
    if (found == expected_.end()) throw std::runtime_error("no sample " + name);
    return found->second;
  }

 private:
  // A record runs from a `sample name bpp width height` line to `end`, and list lines append
  // across several lines. bpp is read and dropped, unknown keys are ignored, and a missing
  // manifest leaves the map empty.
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
      } else if (key == "palette" || key == "colors" || key == "kept") {
        std::vector<uint32_t>& target =
            key == "palette" ? current.palette : key == "colors" ? current.colors : current.kept;
        // stoul with base 16 reads each word, so ffffff becomes 0xffffff.
        std::string hex;
        while (fields >> hex) target.push_back(static_cast<uint32_t>(std::stoul(hex, nullptr, 16)));
      } else if (key == "indices" || key == "alpha") {
        std::vector<int>& target = key == "indices" ? current.indices : current.alpha;
        int value = 0;
        while (fields >> value) target.push_back(value);
      } else if (key == "tolerance") {
        fields >> current.tolerance;
      } else if (key == "end") {
        expected_[name] = std::move(current);
        // Reset so that the lists of the next record do not append to this one's.
        current = ExpectedImage{};
      }
    }
  }

  fs::path folder_;
  std::map<std::string, ExpectedImage> expected_;
};

// If write_samples throws, the exception leaves this first call and the static is left unbuilt, so
// a later call tries again, as the language does for a local static whose construction threw.
const SampleSet& samples() {
  static const SampleSet set;
  return set;
}

}  // namespace

std::filesystem::path sample_path(const std::string& name) { return samples().folder() / name; }

const ExpectedImage& expected_image(const std::string& name) { return samples().at(name); }

uint32_t color_at(const Image& image, uint32_t x, uint32_t top_row) {
  // With height 7, top row 0 is y 6; the fourth byte is dropped and the channels are packed as
  // 0xRRGGBB.
  const RGBQuad c = image.GetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(image.GetHeight() - 1 - top_row));
  return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

}  // namespace imaging_test
