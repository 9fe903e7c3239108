// BMP decoder: core (12-byte) and info headers up to version 5; 1, 4 and 8
// bits with a palette, uncompressed or run-length coded; 16 and 32 bits,
// plain or with bit fields; 24 bits. The alpha mask of a header of 56 bytes
// or more is read only by a load that keeps the alpha.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codec.h"

namespace imaging {
namespace {

constexpr char kInvalid[] = "invalid BMP file";
constexpr char kOutsideImage[] = "BMP run-length data runs outside the image";

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct BmpHeader {
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool top_down = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colors_used = 0;
  uint32_t masks[3] = {};  // red, green, blue
  uint32_t alpha_mask = 0;
  uint32_t palette_entry_size = 4;
  // Where the palette starts: after the headers and any masks that follow a
  // 40-byte header.
  uint32_t palette_offset = 0;
};

// One channel of a 16- or 32-bit pixel, scaled from the width of its mask
// to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    max = mask >> shift;
  }
  uint8_t operator()(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint64_t value = (pixel & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
  }
};

bool fail(Image& image, const char* text) {
  image.Destroy();
  image.SetLastError(text);
  return false;
}

bool read_exact(FILE* file, uint8_t* data, size_t length) { return std::fread(data, 1, length, file) == length; }

// Reads and checks the headers; leaves the stream at the palette.
bool read_header(FILE* file, BmpHeader& header, Image& image) {
  uint8_t bytes[14 + 124 + 12];
  if (!read_exact(file, bytes, 18)) return fail(image, kTruncated);
  header.data_offset = le32(bytes + 10);
  header.header_size = le32(bytes + 14);
  const uint32_t size = header.header_size;
  if (size != 12 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124) {
    return fail(image, "invalid BMP header size");
  }
  if (!read_exact(file, bytes + 18, size - 4)) return fail(image, kTruncated);
  const uint8_t* info = bytes + 14;
  if (size == 12) {
    header.width = le16(info + 4);
    header.height = le16(info + 6);
    header.bpp = le16(info + 10);
    header.palette_entry_size = 3;
    header.palette_offset = 14 + size;
    return true;
  }
  header.width = static_cast<int32_t>(le32(info + 4));
  header.height = static_cast<int32_t>(le32(info + 8));
  header.bpp = le16(info + 14);
  header.compression = le32(info + 16);
  header.colors_used = le32(info + 32);
  header.palette_offset = 14 + size;
  if (header.width < 0) return fail(image, kInvalid);
  if (header.height < 0) {
    header.top_down = true;
    header.height = -header.height;
  }
  // The 64-byte header numbers its compressions differently from 3 on.
  if (header.compression > kBitFields || (size == 64 && header.compression == kBitFields)) {
    return fail(image, ("unsupported BMP compression " + std::to_string(header.compression)).c_str());
  }
  if (size >= 56) header.alpha_mask = le32(info + 52);
  if (header.compression != kBitFields) return true;
  if (size == 40) {
    if (!read_exact(file, bytes + 14 + size, 12)) return fail(image, kTruncated);
    header.palette_offset += 12;
  }
  for (int i = 0; i < 3; ++i) header.masks[i] = le32(info + 40 + 4 * i);
  return true;
}

bool check_coding(const BmpHeader& header, Image& image) {
  const uint32_t bpp = header.bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return fail(image, ("unsupported BMP bit depth " + std::to_string(bpp)).c_str());
  }
  const bool fits = (header.compression == kRgb) || (header.compression == kRle8 && bpp == 8) ||
                    (header.compression == kRle4 && bpp == 4) ||
                    (header.compression == kBitFields && (bpp == 16 || bpp == 32));
  if (!fits) return fail(image, kInvalid);
  // Run-length data is always stored bottom row first.
  if (header.top_down && header.compression != kRgb && header.compression != kBitFields) {
    return fail(image, kInvalid);
  }
  if (header.width == 0 || header.height == 0) return fail(image, "image has no pixels");
  if (static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) > Image::GetPixelLimit()) {
    return fail(image, Image::TooLargeText().c_str());
  }
  return true;
}

uint32_t declared_palette_size(const BmpHeader& header) {
  if (header.bpp > 8) return 0;
  return header.colors_used == 0 ? 1u << header.bpp : header.colors_used;
}

// A palette that the pixel data begins inside is cut where the data starts,
// as writers that leave the count 0 for a short palette expect.
uint32_t palette_size(const BmpHeader& header) {
  const uint64_t room = (header.data_offset - uint64_t{header.palette_offset}) / header.palette_entry_size;
  return static_cast<uint32_t>(std::min<uint64_t>(declared_palette_size(header), room));
}

bool read_palette(FILE* file, const BmpHeader& header, Image& image) {
  std::vector<uint8_t> entries(size_t{palette_size(header)} * header.palette_entry_size);
  if (!read_exact(file, entries.data(), entries.size())) return fail(image, kTruncated);
  for (uint32_t i = 0; i < palette_size(header); ++i) {
    const uint8_t* entry = entries.data() + size_t{i} * header.palette_entry_size;
    image.SetPaletteColor(i, RGBQuad{entry[0], entry[1], entry[2], 0});
  }
  return true;
}

// Checks where the pixel data lies before anything is allocated for it.
bool check_layout(FILE* file, const BmpHeader& header, Image& image) {
  if (header.bpp <= 8 && declared_palette_size(header) > (1u << header.bpp)) {
    return fail(image, "invalid BMP palette size");
  }
  if (header.data_offset < header.palette_offset) return fail(image, "invalid BMP data offset");
  const int64_t size = file_size(file);
  if (size < 0) return true;
  const bool run_length = header.compression == kRle8 || header.compression == kRle4;
  const uint64_t stride = (static_cast<uint64_t>(header.width) * header.bpp + 31) / 32 * 4;
  const uint64_t data_end = header.data_offset + (run_length ? 0 : stride * static_cast<uint64_t>(header.height));
  if (data_end > static_cast<uint64_t>(size)) return fail(image, kTruncated);
  return true;
}

// Uncompressed rows of 1, 4, 8 and 24 bits are laid out exactly as the
// image stores them.
bool read_stored_rows(FILE* file, const BmpHeader& header, Image& image) {
  const uint32_t height = image.GetHeight();
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = header.top_down ? height - 1 - row : row;
    if (!read_exact(file, image.GetBits(y), image.GetEffWidth())) return fail(image, kTruncated);
  }
  return true;
}

// Pixels of 16 and 32 bits. With an alpha plane, each pixel's alpha from
// the header's alpha mask goes there.
bool read_masked_rows(FILE* file, const BmpHeader& header, Image& image) {
  uint32_t masks[3] = {header.masks[0], header.masks[1], header.masks[2]};
  if (header.compression == kRgb) {
    const bool is16 = header.bpp == 16;
    masks[0] = is16 ? 0x7c00 : 0xff0000;
    masks[1] = is16 ? 0x03e0 : 0x00ff00;
    masks[2] = is16 ? 0x001f : 0x0000ff;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(header.alpha_mask);
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  const size_t bytes_per_pixel = header.bpp / 8;
  std::vector<uint8_t> row((size_t{width} * header.bpp + 31) / 32 * 4);
  for (uint32_t r = 0; r < height; ++r) {
    if (!read_exact(file, row.data(), row.size())) return fail(image, kTruncated);
    const uint32_t y = header.top_down ? height - 1 - r : r;
    uint8_t* out = image.GetBits(y);
    uint8_t* coverage = image.HasAlpha() ? image.GetAlphaRow(y) : nullptr;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row.data() + x * bytes_per_pixel;
      const uint32_t pixel = bytes_per_pixel == 2 ? le16(p) : le32(p);
      out[3 * x] = blue(pixel);
      out[3 * x + 1] = green(pixel);
      out[3 * x + 2] = red(pixel);
      if (coverage) coverage[x] = alpha(pixel);
    }
  }
  return true;
}

// The alpha read, the colours are flattened onto the background; an alpha
// of 0 everywhere is a byte the writer left unused, and the image opaque.
void apply_alpha(Image& image, const RGBQuad& background) {
  const uint32_t width = image.GetWidth();
  bool any_coverage = false;
  for (uint32_t y = 0; y < image.GetHeight() && !any_coverage; ++y) {
    const uint8_t* coverage = image.GetAlphaRow(y);
    any_coverage = std::any_of(coverage, coverage + width, [](uint8_t a) { return a != 0; });
  }
  if (!any_coverage) {
    image.DropAlpha();
    return;
  }
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* bgr = image.GetBits(y);
    const uint8_t* coverage = image.GetAlphaRow(y);
    for (uint32_t x = 0; x < width; ++x) flatten_pixel(bgr + 3 * x, coverage[x], background);
  }
}

// Run-length data: pairs of (count, index) runs and escapes for end of line,
// end of bitmap, a jump ahead and literal runs. Pixels no command reaches
// keep index 0. A run or jump leaving the image makes the file invalid.
bool read_run_length(FILE* file, const BmpHeader& header, Image& image) {
  const bool four_bit = header.compression == kRle4;
  const int64_t width = image.GetWidth();
  const int64_t height = image.GetHeight();
  int64_t x = 0;
  int64_t y = 0;
  auto put = [&](uint8_t index) { image.SetPixelIndex(static_cast<int32_t>(x++), static_cast<int32_t>(y), index); };
  for (;;) {
    const int count = std::getc(file);
    const int code = std::getc(file);
    if (code == EOF) {
      // Some writers end after the last row's end-of-line.
      if (y >= height) return true;
      return fail(image, kTruncated);
    }
    if (count > 0) {
      if (y >= height || x + count > width) return fail(image, kOutsideImage);
      for (int i = 0; i < count; ++i) {
        put(four_bit ? static_cast<uint8_t>((i & 1) ? code & 0x0f : code >> 4) : static_cast<uint8_t>(code));
      }
      continue;
    }
    switch (code) {
      case 0:
        x = 0;
        ++y;
        continue;
      case 1:
        return true;
      case 2: {
        const int dx = std::getc(file);
        const int dy = std::getc(file);
        if (dy == EOF) return fail(image, kTruncated);
        x += dx;
        y += dy;
        if (x > width || y > height) return fail(image, kOutsideImage);
        continue;
      }
      default:
        break;
    }
    if (y >= height || x + code > width) return fail(image, kOutsideImage);
    const int bytes = four_bit ? (code + 1) / 2 : code;
    uint8_t literal[255];
    // Literal runs are padded to a 16-bit boundary.
    if (!read_exact(file, literal, static_cast<size_t>(bytes))) return fail(image, kTruncated);
    if ((bytes & 1) && std::getc(file) == EOF) return fail(image, kTruncated);
    for (int i = 0; i < code; ++i) {
      put(four_bit ? static_cast<uint8_t>((i & 1) ? literal[i / 2] & 0x0f : literal[i / 2] >> 4) : literal[i]);
    }
  }
}

}  // namespace

bool decode_bmp(FILE* file, Image& image, const LoadTransparency& transparency) {
  BmpHeader header;
  if (!read_header(file, header, image) || !check_coding(header, image) || !check_layout(file, header, image)) {
    return false;
  }
  const bool has_palette = header.bpp <= 8;
  if (!create_image(image, static_cast<uint64_t>(header.width), static_cast<uint64_t>(header.height),
                    has_palette ? static_cast<int>(header.bpp) : 24)) {
    return false;
  }
  if (has_palette && !read_palette(file, header, image)) return false;
  if (std::fseek(file, header.data_offset, SEEK_SET) != 0) return fail(image, kTruncated);
  switch (header.compression) {
    case kRle8:
    case kRle4:
      return read_run_length(file, header, image);
    default:
      break;
  }
  if (has_palette || header.bpp == 24) return read_stored_rows(file, header, image);
  const bool with_alpha = transparency.keep_alpha && header.alpha_mask != 0;
  if (with_alpha && !image.CreateAlpha()) return false;
  if (!read_masked_rows(file, header, image)) return false;
  if (with_alpha) apply_alpha(image, transparency.background);
  return true;
}

}  // namespace imaging
