/*
 * Checks probe_georeference and world_file_candidates against files written into a temporary
 * folder. The inputs are hand-built TIFFs with chosen tags in their first directory, and empty
 * images with world and .prj files beside them. Every TIFF comes from tiff_with_tags, which writes
 * each field through put, so the TIFF cases differ only in byte order, classic or BigTIFF layout
 * and tag list. A hint counts as found from GeoTIFF tags or from a world file, but a .prj alone
 * does not make it found.
 */
#include "gis/georeference_probe.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Appends the low `size` bytes of value, most significant first when big_endian: put(&b, 42, 2,
// true) appends 0x00 then 0x2a, and with false the same two bytes in the other order.
void put(std::string* bytes, uint64_t value, int size, bool big_endian) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (big_endian ? size - 1 - i : i);
    bytes->push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

// The header and a first directory holding the given tag numbers (their
// values do not matter to the probe), classic TIFF or BigTIFF.
std::string tiff_with_tags(const std::vector<uint16_t>& tags, bool big_endian, bool big_tiff) {
  std::string bytes = big_endian ? "MM" : "II";
  put(&bytes, big_tiff ? 43 : 42, 2, big_endian);
  // BigTIFF header: a byte size for offsets of 8, a reserved zero and an 8-byte directory offset,
  // 2+2+2+2+8 = 16 bytes in all, so the directory starts at 16, just as the classic one starts at
  // 8 after an 8-byte header.
  if (big_tiff) {
    put(&bytes, 8, 2, big_endian);
    put(&bytes, 0, 2, big_endian);
    put(&bytes, 16, 8, big_endian);
  } else {
    put(&bytes, 8, 4, big_endian);
  }
  // Each entry takes 12 bytes in classic TIFF (tag, type, 4-byte count, 4-byte value) and 20 in
  // BigTIFF, and the directory ends with a zero next-directory offset.
  put(&bytes, tags.size(), big_tiff ? 8 : 2, big_endian);
  for (const uint16_t tag : tags) {
    put(&bytes, tag, 2, big_endian);
    put(&bytes, 3, 2, big_endian);  // SHORT
    put(&bytes, 1, big_tiff ? 8 : 4, big_endian);
    put(&bytes, 0, big_tiff ? 8 : 4, big_endian);
  }
  put(&bytes, 0, big_tiff ? 8 : 4, big_endian);
  return bytes;
}

struct TiffCase {
  const char* name;
  std::string bytes;
  bool geotiff;
};

// The same file name is rewritten for every case and nothing sits beside it, so found() can only
// come from the tags.
TEST(GeoreferenceProbe, FindsGeoTiffTagsInTheFirstDirectory) {
  const std::vector<uint16_t> plain = {256, 257, 258, 259, 262, 273};
  const std::vector<uint16_t> tie_point = {256, 257, 273, 33550, 33922};
  // Cutting the five-entry classic file to 20 bytes keeps the 8-byte header, the 2-byte count and
  // only 10 bytes of the first 12-byte entry.
  const TiffCase cases[] = {
      {"plain TIFF", tiff_with_tags(plain, false, false), false},
      {"tie point and scale, little endian", tiff_with_tags(tie_point, false, false), true},
      {"tie point and scale, big endian", tiff_with_tags(tie_point, true, false), true},
      {"transformation matrix in a BigTIFF", tiff_with_tags({256, 34264}, false, true), true},
      {"geokeys only", tiff_with_tags({256, 34735}, true, true), true},
      {"directory cut short", tiff_with_tags(tie_point, false, false).substr(0, 20), false},
      {"directory offset beyond the end", std::string("II*\0\xff\xff\xff\x7f", 8), false},
      {"not a TIFF", "\x89PNG\r\n\x1a\n", false},
      {"empty", "", false},
  };
  const TempDir dir;
  for (const TiffCase& c : cases) {
    write_file(dir / "image.tif", c.bytes);
    const GeoreferenceHint hint = probe_georeference((dir / "image.tif").string());
    EXPECT_EQ(hint.geotiff_tags, c.geotiff) << c.name;
    EXPECT_EQ(hint.found(), c.geotiff) << c.name;
  }
}

// As the cases show, the extension's own case comes first: the first and last letters of the
// extension plus w, then the whole extension plus w, then wld. A name without an extension gets
// only the wld pair, and a dot in a folder name does not count as one.
TEST(GeoreferenceProbe, WorldFileNamesFollowTheImageExtension) {
  const struct {
    const char* image;
    std::vector<std::string> names;
  } cases[] = {
      {"a/map.png", {"a/map.pgw", "a/map.PGW", "a/map.pngw", "a/map.PNGW", "a/map.wld", "a/map.WLD"}},
      {"map.TIFF", {"map.TFW", "map.tfw", "map.TIFFW", "map.tiffw", "map.wld", "map.WLD"}},
      {"scan.jpeg", {"scan.jgw", "scan.JGW", "scan.jpegw", "scan.JPEGW", "scan.wld", "scan.WLD"}},
      {"dir.v2/noext", {"dir.v2/noext.wld", "dir.v2/noext.WLD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(world_file_candidates(c.image), c.names) << c.image;
}

// map.pgw wins once it exists even though map.wld was written earlier, so the candidates are
// checked in their specific-first order rather than by what is found first.
TEST(GeoreferenceProbe, FindsTheWorldFileAndPrjBesideTheImage) {
  const TempDir dir;
  const std::string image = (dir / "map.png").string();
  write_file(image, "");
  EXPECT_FALSE(probe_georeference(image).found()) << "nothing beside it";
  write_file(dir / "map.prj", "GEOGCS[]");
  EXPECT_FALSE(probe_georeference(image).found()) << "a .prj alone places nothing";
  write_file(dir / "map.wld", "1\n0\n0\n-1\n0\n0\n");
  EXPECT_EQ(probe_georeference(image).world_file, (dir / "map.wld").string());
  write_file(dir / "map.pgw", "1\n0\n0\n-1\n0\n0\n");
  const GeoreferenceHint hint = probe_georeference(image);
  EXPECT_EQ(hint.world_file, (dir / "map.pgw").string()) << "the most specific name first";
  EXPECT_EQ(hint.prj_file, (dir / "map.prj").string());
  EXPECT_FALSE(probe_georeference("-").found()) << "standard input has nothing beside it";
}

}  // namespace
