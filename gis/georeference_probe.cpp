/*
 * Decides whether an image carries georeferencing, using only a few header bytes and file-system
 * lookups. has_geotiff_tags reads the tag numbers of a TIFF's first directory in either byte
 * order, classic or BigTIFF, and decodes nothing beyond them. world_file_candidates builds the
 * sidecar names in order of preference. probe_georeference takes the first of those names that is
 * a regular file, then looks for a .prj beside the same stem.
 */
#include "gis/georeference_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// ModelPixelScale, ModelTiepoint, ModelTransformation, GeoKeyDirectory.
constexpr std::array<uint32_t, 4> kGeoTiffTags = {33550, 33922, 34264, 34735};
// More entries than any real first directory holds; a forged count stops here.
constexpr uint64_t kMaxEntries = 4096;

// unique_ptr calls its deleter only for a non-null pointer, so fclose needs no null check here.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A directory or a missing name counts as absent. stat follows links, so a link counts only when
// it leads to a regular file.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class TiffBytes {
 public:
  explicit TiffBytes(FILE* file) : file_(file) {}

  bool read_at(uint64_t offset, void* data, size_t size) const {
    // The offset is checked against the signed limit before it becomes an off_t, so a 64-bit
    // BigTIFF offset beyond it fails the read. A short read also returns false.
    return offset <= static_cast<uint64_t>(INT64_MAX) && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(data, 1, size, file_) == size;
  }
  // Worked: the bytes 2A 00 read as little-endian give 0x002A = 42; read as big-endian they give
  // 0x2A00.
  uint64_t number(const unsigned char* bytes, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      const int at = big_endian_ ? i : size - 1 - i;
      value = value << 8 | bytes[at];
    }
    return value;
  }
  void set_big_endian(bool big) { big_endian_ = big; }

 private:
  FILE* file_;
  bool big_endian_ = false;
};

// Reads the header and the tag numbers of the first directory, classic
// TIFF or BigTIFF, and looks for a GeoTIFF tag among them.
bool has_geotiff_tags(const std::string& path) {
  const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return false;
  TiffBytes tiff(file.get());
  unsigned char header[16];
  if (!tiff.read_at(0, header, 8)) return false;
  // "II" means little-endian and "MM" big-endian; any other pair is not a TIFF.
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return false;
  tiff.set_big_endian(header[0] == 'M');
  const uint64_t version = tiff.number(header + 2, 2);
  // In BigTIFF (43) the header is 16 bytes long and holds the directory offset as 8 bytes at
  // offset 8.
  const bool big = version == 43;
  if (version != 42 && !big) return false;
  uint64_t directory = tiff.number(header + 4, 4);
  if (big) {
    if (!tiff.read_at(0, header, 16)) return false;
    directory = tiff.number(header + 8, 8);
  }
  // Classic TIFF uses a 2-byte entry count and 12-byte entries, BigTIFF 8 and 20; the tag number
  // is the first 2 bytes of each entry.
  const int count_size = big ? 8 : 2;
  const int entry_size = big ? 20 : 12;
  unsigned char count_bytes[8];
  if (!tiff.read_at(directory, count_bytes, static_cast<size_t>(count_size))) return false;
  const uint64_t entries = std::min(tiff.number(count_bytes, count_size), kMaxEntries);
  for (uint64_t i = 0; i < entries; ++i) {
    unsigned char tag[2];
    // Entry i starts at directory + count_size + i * entry_size; for a classic directory at 8,
    // entry 3 starts at 8 + 2 + 36 = 46. A read past the end stops the search with false.
    if (!tiff.read_at(directory + static_cast<uint64_t>(count_size) + i * static_cast<uint64_t>(entry_size), tag, 2))
      return false;
    const auto number = static_cast<uint32_t>(tiff.number(tag, 2));
    if (std::find(kGeoTiffTags.begin(), kGeoTiffTags.end(), number) != kGeoTiffTags.end()) return true;
  }
  return false;
}

std::string with_case(std::string text, int (*change)(int)) {
  // The cast to unsigned char keeps tolower and toupper within their defined input range.
  for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return text;
}

// Adds the extension as written, then in lower and upper case, skipping names already listed:
// "tfw" gives map.tfw and map.TFW.
void add_in_every_case(std::vector<std::string>* names, const std::string& stem, const std::string& extension) {
  for (const std::string& e : {extension, with_case(extension, ::tolower), with_case(extension, ::toupper)}) {
    const std::string name = stem + "." + e;
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
}

}  // namespace

std::vector<std::string> world_file_candidates(const std::string& image_path) {
  const size_t slash = image_path.rfind('/');
  const size_t dot = image_path.rfind('.');
  std::vector<std::string> names;
  // With no dot, or a dot only in a folder name, there is no extension and the whole path is the
  // stem: "maps.v2/scan" gives scan.wld and scan.WLD.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    add_in_every_case(&names, image_path, "wld");
    return names;
  }
  const std::string stem = image_path.substr(0, dot);
  const std::string extension = image_path.substr(dot + 1);
  // A world file takes the first and last letters of the extension and a
  // "w" (.tfw, .pgw, .jgw), or the whole extension and a "w" (.pngw).
  if (extension.size() >= 2) {
    // The w takes the case of the extension's last letter: "TIF" gives "TFW", "tif" gives "tfw".
    const bool upper = std::isupper(static_cast<unsigned char>(extension.back())) != 0;
    add_in_every_case(&names, stem, std::string{extension.front(), extension.back(), upper ? 'W' : 'w'});
  }
  // A path ending in a dot has an empty extension and gets only .wld. A one-letter extension skips
  // the block above: "x" gives "xw".
  if (!extension.empty()) {
    const bool upper = std::isupper(static_cast<unsigned char>(extension.back())) != 0;
    add_in_every_case(&names, stem, extension + (upper ? 'W' : 'w'));
  }
  add_in_every_case(&names, stem, "wld");
  return names;
}

GeoreferenceHint probe_georeference(const std::string& image_path) {
  GeoreferenceHint hint;
  hint.image = image_path;
  // Neither an empty path nor "-" names a file that could have anything beside it.
  if (image_path.empty() || image_path == "-") return hint;
  hint.geotiff_tags = has_geotiff_tags(image_path);
  for (const std::string& candidate : world_file_candidates(image_path)) {
    if (is_regular_file(candidate)) {
      hint.world_file = candidate;
      break;
    }
  }
  const size_t slash = image_path.rfind('/');
  const size_t dot = image_path.rfind('.');
  // Same rule as in world_file_candidates: with no extension, the .prj goes after the whole path.
  const std::string stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? image_path : image_path.substr(0, dot);
  // Only these two spellings are tried.
  for (const char* extension : {".prj", ".PRJ"}) {
    if (is_regular_file(stem + extension)) {
      hint.prj_file = stem + extension;
      break;
    }
  }
  return hint;
}
