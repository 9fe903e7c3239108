/*
 * Helpers the decoders share. create_image applies the 32-bit bound, the pixel ceiling and this
 * thread's SizeCheck before Image::Create allocates. store_index_row packs rows of one-byte
 * palette indices into the image's depth. drop_opaque_alpha removes an alpha plane that is opaque
 * everywhere, and file_size gives the size of an open regular file.
 */
#include "imaging/codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace imaging {

bool create_image(Image& image, uint64_t width, uint64_t height, int bpp) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  if (width > kMax32 || height > kMax32) {
    image.SetLastError(Image::TooLargeText());
    return false;
  }
  // Both sides are at most 2^32-1, so the product fits in 64 bits; above the ceiling the rule is
  // not asked and Create reports TooLargeText.
  if (width * height <= Image::GetPixelLimit()) {
    std::string refusal = Image::SizeCheck::Refusal(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bpp);
    if (!refusal.empty()) {
      image.Destroy();
      image.SetLastError(std::move(refusal));
      return false;
    }
  }
  return image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), bpp);
}

void store_index_row(Image& image, uint32_t y, const uint8_t* indices) {
  uint8_t* row = image.GetBits(y);
  const uint32_t width = image.GetWidth();
  if (image.GetBpp() == 8) {
    std::memcpy(row, indices, width);
    return;
  }
  if (image.GetBpp() == 4) {
    for (uint32_t x = 0; x < width; x += 2) {
      // An odd width leaves the last low nibble 0: indices {1,2,3} give bytes 0x12, 0x30.
      const uint8_t low = x + 1 < width ? indices[x + 1] & 0x0f : 0;
      row[x / 2] = static_cast<uint8_t>((indices[x] << 4) | low);
    }
    return;
  }
  // Any depth other than 8 or 4 is packed one bit per pixel, leftmost in bit 7: indices 1,0,1 give
  // 0xA0.
  for (uint32_t x = 0; x < width; x += 8) {
    uint8_t byte = 0;
    for (uint32_t bit = 0; bit < 8 && x + bit < width; ++bit) {
      byte = static_cast<uint8_t>(byte | ((indices[x + bit] & 1) << (7 - bit)));
    }
    row[x / 8] = byte;
  }
}

void drop_opaque_alpha(Image& image) {
  if (!image.HasAlpha()) return;
  const uint32_t width = image.GetWidth();
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetAlphaRow(y);
    // The first row holding any alpha below 255 keeps the plane.
    if (!std::all_of(row, row + width, [](uint8_t alpha) { return alpha == 255; })) return;
  }
  image.DropAlpha();
}

int64_t file_size(FILE* file) {
  struct stat info {};
  // Pipes, devices and a failed fstat all give -1.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace imaging
