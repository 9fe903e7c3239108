// What the decoders share: their entry points, the file handle, the rules
// that flatten transparency onto a background, and the checked creation of
// the decoded image. Private to the image kit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "imaging/image.h"

namespace imaging {

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Every decoder reports a file that ends inside its data with this text
// rather than handing back a partly decoded image.
inline constexpr char kTruncated[] = "truncated image data";

// The value a sample of coverage `alpha` shows when painted over a
// background sample, rounded to nearest in integer arithmetic.
constexpr uint8_t flatten_onto(uint8_t value, uint8_t alpha, uint8_t background) {
  return static_cast<uint8_t>((value * alpha + background * (255 - alpha) + 127) / 255);
}

// The same for a sample already multiplied by its alpha (associated alpha).
// Over white the background's share is 255 - alpha exactly.
constexpr uint8_t flatten_premultiplied(uint32_t value, uint8_t alpha, uint8_t background) {
  const uint32_t share = background == 255 ? 255u - alpha : (background * (255u - alpha) + 127) / 255;
  return static_cast<uint8_t>(value + share > 255 ? 255 : value + share);
}

// A pixel of blue, green, red samples painted over the background.
inline void flatten_pixel(uint8_t* bgr, uint8_t alpha, const RGBQuad& background) {
  bgr[0] = flatten_onto(bgr[0], alpha, background.blue);
  bgr[1] = flatten_onto(bgr[1], alpha, background.green);
  bgr[2] = flatten_onto(bgr[2], alpha, background.red);
}

// Drops an alpha plane whose pixels are all opaque: the image then loads
// as if it had none.
void drop_opaque_alpha(Image& image);

// Image::Create for sizes a file declares, which may exceed 32 bits; the
// size checks (the pixel ceiling, then the thread's SizeCheck) come before
// any allocation.
bool create_image(Image& image, uint64_t width, uint64_t height, int bpp);

// Stores one row of palette indices, one per byte, at the palette image's
// depth.
void store_index_row(Image& image, uint32_t y, const uint8_t* indices);

// Size of an open file in bytes, or -1 when it cannot be told.
int64_t file_size(FILE* file);

// Each decoder reads `file` from its start into `image`, an empty image,
// and returns false with the image's last-error text set when it fails.
// Transparency is flattened and kept as `transparency` asks; an alpha
// plane may still be all opaque (Load drops it then). The JPEG decoder,
// whose format has no transparency, reports its rows to `watcher` when one
// is given; since the watcher may still be reading them, it leaves a failed
// image to the caller to drop.
bool decode_bmp(FILE* file, Image& image, const LoadTransparency& transparency);
bool decode_jpeg(FILE* file, Image& image, DecodeWatcher* watcher);
bool decode_gif(FILE* file, Image& image, const LoadTransparency& transparency);
bool decode_png(FILE* file, Image& image, const LoadTransparency& transparency);
bool decode_tiff(FILE* file, Image& image, const LoadTransparency& transparency);

// Multi-page decoders hand each page, decoded into an image of its own, to
// the sink, which returns false to stop early. False with `failed`'s
// last-error text set when a page cannot be decoded; the pages before it
// have been handed over.
using PageSink = std::function<bool(Image& page)>;
bool decode_gif_pages(FILE* file, Image& failed, const LoadTransparency& transparency, const PageSink& page);
bool decode_tiff_pages(FILE* file, Image& failed, const LoadTransparency& transparency, const PageSink& page);

}  // namespace imaging
