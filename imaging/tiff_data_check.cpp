// The check of a TIFF directory's pixel data against the file: the directory
// is read a second time, by hand, for the strip or tile tags as stored, and
// every piece they name is checked before libtiff reads any of it.
#include "imaging/tiff_data_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/codec.h"

namespace imaging {
namespace {

// libtiff refuses directories of more entries than this.
constexpr uint64_t kMostEntries = 4096;

// Reads bytes at given offsets of the file in its byte order, leaving the
// stream where libtiff left it.
class FileBytes {
 public:
  FileBytes(FILE* file, uint64_t size, bool big_endian) : file_(file), size_(size), big_endian_(big_endian) {}

  uint64_t size() const { return size_; }

  bool read(uint64_t offset, uint8_t* out, size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    const off_t was = ftello(file_);
    const bool read = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                      std::fread(out, 1, length, file_) == length;
    return fseeko(file_, was, SEEK_SET) == 0 && read;
  }

  uint64_t number(const uint8_t* bytes, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[big_endian_ ? i : width - 1 - i];
    return value;
  }

 private:
  FILE* file_;
  uint64_t size_;
  bool big_endian_;
};

// One directory entry: where its values lie in the file, inline or not.
struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  uint64_t values_at = 0;
};

struct Directory {
  uint64_t start = 0;
  uint64_t end = 0;
  std::vector<Entry> entries;

  const Entry* find(uint16_t tag) const {
    for (const Entry& entry : entries) {
      if (entry.tag == tag) return &entry;
    }
    return nullptr;
  }
};

// Bytes of one value of the integer types a strip or tile tag may have; 0
// for the others.
size_t integer_width(uint16_t type) {
  switch (type) {
    case TIFF_SHORT:
      return 2;
    case TIFF_LONG:
      return 4;
    case TIFF_LONG8:
      return 8;
    default:
      return 0;
  }
}

size_t type_width(uint16_t type) {
  switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
      return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
      return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
      return 4;
    default:
      return 8;
  }
}

// The entries of the directory libtiff has just read, at the offset it read
// them from; the first of duplicate tags counts, as for libtiff.
std::optional<Directory> read_entries(TIFF* tiff, const FileBytes& bytes) {
  const bool big = TIFFIsBigTIFF(tiff) != 0;
  const size_t count_width = big ? 8 : 2;
  const size_t entry_width = big ? 20 : 12;
  const size_t inline_width = big ? 8 : 4;
  Directory directory;
  directory.start = TIFFCurrentDirOffset(tiff);
  uint8_t head[8];
  if (!bytes.read(directory.start, head, count_width)) return std::nullopt;
  const uint64_t entries = bytes.number(head, count_width);
  if (entries > kMostEntries) return std::nullopt;
  std::vector<uint8_t> table(entries * entry_width);
  const uint64_t first = directory.start + count_width;
  if (!bytes.read(first, table.data(), table.size())) return std::nullopt;
  directory.end = first + table.size() + inline_width;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* at = table.data() + i * entry_width;
    Entry entry;
    entry.tag = static_cast<uint16_t>(bytes.number(at, 2));
    entry.type = static_cast<uint16_t>(bytes.number(at + 2, 2));
    entry.count = bytes.number(at + 4, inline_width);
    const uint64_t field = first + i * entry_width + 4 + inline_width;
    const bool fits_inline = entry.count <= inline_width / type_width(entry.type);
    entry.values_at = fits_inline ? field : bytes.number(at + 4 + inline_width, inline_width);
    if (!directory.find(entry.tag)) directory.entries.push_back(entry);
  }
  return directory;
}

// The strips or tiles of a directory, under the names the tags give them.
struct PieceTags {
  uint16_t offsets_tag;
  uint16_t counts_tag;
  const char* offsets_name;
  const char* counts_name;
  const char* piece;
  const char* pieces;
};

constexpr PieceTags kStrips{TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS, "StripOffsets", "StripByteCounts",
                            "strip", "strips"};
constexpr PieceTags kTiles{TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS, "TileOffsets", "TileByteCounts", "tile",
                           "tiles"};

std::string damaged(const std::string& what) { return "damaged TIFF: " + what; }

// Sizes from the tags multiply to more than 64 bits in hostile files.
uint64_t product(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

// Reads one value per piece from the tag, or says why it cannot.
std::string read_tag(const Directory& directory, const FileBytes& bytes, uint16_t tag, const char* name,
                     const PieceTags& names, uint64_t pieces, std::vector<uint64_t>& values) {
  const Entry* entry = directory.find(tag);
  if (!entry) return damaged(std::string("no ") + name);
  const size_t width = integer_width(entry->type);
  if (width == 0) return damaged(std::string(name) + " holds no integers");
  if (entry->count != pieces) {
    return damaged(std::string(name) + " has " + std::to_string(entry->count) +
                   (entry->count == 1 ? " value for " : " values for ") + std::to_string(pieces) + " " +
                   names.pieces);
  }
  if (entry->values_at > bytes.size() || pieces > (bytes.size() - entry->values_at) / width) {
    return damaged(std::string(name) + " lies past the end of the file");
  }
  values.resize(pieces);
  std::vector<uint8_t> chunk(std::min<uint64_t>(pieces, 8192) * width);
  for (uint64_t done = 0; done < pieces;) {
    const uint64_t now = std::min<uint64_t>(pieces - done, chunk.size() / width);
    if (!bytes.read(entry->values_at + done * width, chunk.data(), now * width)) return kTruncated;
    for (uint64_t i = 0; i < now; ++i) values[done + i] = bytes.number(chunk.data() + i * width, width);
    done += now;
  }
  return {};
}

// A stretch of the file: a piece of pixel data (its index) or what the
// directory itself occupies.
struct Region {
  uint64_t start;
  uint64_t end;
  int64_t piece;
};
constexpr int64_t kHeader = -1;
constexpr int64_t kDirectory = -2;

std::string piece_text(const PieceTags& names, int64_t piece) {
  return std::string(names.piece) + " " + std::to_string(piece + 1);
}

// Pixel data never shares a byte with the header, the directory or another
// piece: a strip read twice, or read from the directory, would be pixels
// made of bytes that are no image data.
std::string find_overlap(std::vector<Region> regions, const PieceTags& names) {
  std::sort(regions.begin(), regions.end(),
            [](const Region& a, const Region& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  const Region* reach = nullptr;
  for (const Region& region : regions) {
    if (reach && region.start < reach->end && (region.piece >= 0 || reach->piece >= 0)) {
      const Region& piece = region.piece >= 0 ? region : *reach;
      const Region& other = region.piece >= 0 ? *reach : region;
      if (other.piece >= 0) {
        return damaged(std::string(names.offsets_name) + " makes " + names.pieces + " " +
                       std::to_string(std::min(piece.piece, other.piece) + 1) + " and " +
                       std::to_string(std::max(piece.piece, other.piece) + 1) + " overlap");
      }
      return damaged(std::string(names.offsets_name) + " puts " + piece_text(names, piece.piece) + " inside the " +
                     (other.piece == kHeader ? "file header" : "directory"));
    }
    if (!reach || region.end > reach->end) reach = &region;
  }
  return {};
}

// libtiff splits one large uncompressed strip into strips of a few rows that
// cover it exactly; otherwise it reads the tags' values as they are unless it
// replaced them.
std::string compare_with_libtiff(TIFF* tiff, const PieceTags& names, const std::vector<uint64_t>& offsets,
                                 const std::vector<uint64_t>& counts) {
  const uint64_t read = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  bool same_offsets = true;
  bool same_counts = true;
  if (read == offsets.size()) {
    for (uint32_t i = 0; i < read; ++i) {
      same_offsets = same_offsets && TIFFGetStrileOffset(tiff, i) == offsets[i];
      same_counts = same_counts && TIFFGetStrileByteCount(tiff, i) == counts[i];
    }
  } else {
    uint64_t total = 0;
    for (uint32_t i = 0; i < read; ++i) total += TIFFGetStrileByteCount(tiff, i);
    uint64_t stored = 0;
    for (const uint64_t count : counts) stored += count;
    same_offsets = read > 0 && TIFFGetStrileOffset(tiff, 0) == offsets[0];
    same_counts = total == stored;
  }
  if (!same_offsets) return damaged(std::string(names.offsets_name) + " is not read as stored");
  if (!same_counts) return damaged(std::string(names.counts_name) + " is not read as stored");
  return {};
}

uint64_t rows_per_strip(const Directory& directory, const FileBytes& bytes, uint32_t height) {
  const Entry* entry = directory.find(TIFFTAG_ROWSPERSTRIP);
  const size_t width = entry ? integer_width(entry->type) : 0;
  uint8_t value[8];
  if (width == 0 || entry->count != 1 || !bytes.read(entry->values_at, value, width)) return height;
  return std::max<uint64_t>(1, std::min<uint64_t>(bytes.number(value, width), height));
}

// Uncompressed data must all be in the file: what the pieces hold (each at
// most its full size) must cover what the declared size needs.
std::string check_uncompressed(TIFF* tiff, uint64_t rows_per_strip, uint64_t planes,
                               const std::vector<uint64_t>& counts) {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool tiled = TIFFIsTiled(tiff);
  const uint64_t piece_size =
      tiled ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, static_cast<uint32_t>(rows_per_strip));
  const uint64_t needed = tiled ? product(counts.size(), piece_size) : product(TIFFVStripSize64(tiff, height), planes);
  uint64_t held = 0;
  for (const uint64_t count : counts) held += std::min(count, piece_size);
  if (held >= needed) return {};
  const uint64_t bits_per_pixel = uint64_t{bits} * samples;
  return "declares " + std::to_string(width) + " \u00d7 " + std::to_string(height) + " pixels but holds data for " +
         std::to_string(bits_per_pixel ? held * 8 / bits_per_pixel : 0);
}

// The most bytes one byte of data decodes to, where the format bounds it: a
// PackBits run of two bytes gives 128, an LZW code of at least 9 bits stands
// for at most one string of libtiff's code table, and deflate's longest
// match of 258 bytes costs at least 2 bits. 0 where no useful bound is known.
uint64_t best_ratio(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_LZW:
      return 8192;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    default:
      return 0;
  }
}

// Codecs without a bound (JPEG with arithmetic coding, the fax codes, JBIG,
// LZMA, ZSTD, WebP, LERC) may fill one buffer with this many times their
// data: far beyond any real file's row, far below what a header alone can
// ask for.
constexpr uint64_t kUnboundedRatio = uint64_t{1} << 16;

std::string check_decoded_size(TIFF* tiff, uint64_t planes, const std::vector<uint64_t>& counts) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  uint64_t data = 0;
  for (const uint64_t count : counts) data += count;
  const uint64_t ratio = best_ratio(compression);
  const uint64_t limit = product(data, ratio ? ratio : kUnboundedRatio);
  const bool tiled = TIFFIsTiled(tiff);
  const uint64_t image =
      tiled ? product(counts.size(), TIFFTileSize64(tiff)) : product(TIFFVStripSize64(tiff, height), planes);
  if (ratio > 1 && image > limit) return kTruncated;
  // The decoder's buffers: a row, and for tiles the rows of a tile that lie
  // in the image, and a band of image rows as tall.
  const uint64_t row = TIFFScanlineSize64(tiff);
  uint64_t largest = row;
  if (tiled) {
    uint32_t tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const uint64_t band_rows = std::min(tile_height, height);
    largest = std::max({row, product(TIFFTileRowSize64(tiff), band_rows), product(row, band_rows)});
  }
  return largest > limit ? kTruncated : std::string();
}

}  // namespace

std::string check_tiff_data(TIFF* tiff, FILE* file) {
  const int64_t size = file_size(file);
  if (size < 0) return {};
  const FileBytes bytes(file, static_cast<uint64_t>(size), TIFFIsBigEndian(tiff) != 0);
  const std::optional<Directory> directory = read_entries(tiff, bytes);
  if (!directory) return damaged("directory cannot be read");
  const bool tiled = TIFFIsTiled(tiff);
  const PieceTags& names = tiled ? kTiles : kStrips;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  // Strips are counted from the rows per strip the file gives, as libtiff
  // counts them before it splits a large strip.
  const uint64_t strip_rows = rows_per_strip(*directory, bytes, height);
  const uint64_t pieces = tiled ? TIFFNumberOfTiles(tiff) : (height + strip_rows - 1) / strip_rows * planes;

  std::vector<uint64_t> offsets;
  std::string fault = read_tag(*directory, bytes, names.offsets_tag, names.offsets_name, names, pieces, offsets);
  if (!fault.empty()) return fault;
  std::vector<uint64_t> counts;
  fault = read_tag(*directory, bytes, names.counts_tag, names.counts_name, names, pieces, counts);
  if (!fault.empty()) return fault;
  const uint64_t header = TIFFIsBigTIFF(tiff) ? 16 : 8;
  std::vector<Region> regions{{0, header, kHeader}, {directory->start, directory->end, kDirectory}};
  for (const uint16_t tag : {names.offsets_tag, names.counts_tag}) {
    const Entry& entry = *directory->find(tag);
    regions.push_back({entry.values_at, entry.values_at + pieces * integer_width(entry.type), kDirectory});
  }
  for (uint64_t i = 0; i < pieces; ++i) {
    if (counts[i] == 0) {
      return damaged(std::string(names.counts_name) + " gives " + piece_text(names, static_cast<int64_t>(i)) +
                     " no bytes");
    }
    if (offsets[i] > bytes.size() || counts[i] > bytes.size() - offsets[i]) return kTruncated;
    regions.push_back({offsets[i], offsets[i] + counts[i], static_cast<int64_t>(i)});
  }
  fault = find_overlap(std::move(regions), names);
  if (!fault.empty()) return fault;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_NONE) fault = check_uncompressed(tiff, strip_rows, planes, counts);
  if (fault.empty()) fault = compare_with_libtiff(tiff, names, offsets, counts);
  return fault.empty() ? check_decoded_size(tiff, planes, counts) : fault;
}

}  // namespace imaging
