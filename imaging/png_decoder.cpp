// PNG decoder over libpng. Palette images keep their palette (with its
// transparency flattened into the entries); grey and colour samples are
// brought to 8 bits by libpng, a colour key turned into alpha first, and
// flattened here. A load that keeps the alpha takes it from the samples, or
// for palette and 1-bit grey images from the entry each index stands for.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <memory>

#include <png.h>

#include "imaging/codec.h"

namespace imaging {
namespace {

struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = {};
  // Set by the error handler before it jumps.
  bool failed = false;

  PngDecoder() = default;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(png));
  std::snprintf(decoder->message, sizeof decoder->message, "%s", text);
  decoder->failed = true;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep data, size_t length) {
  if (std::fread(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length) png_error(png, kTruncated);
}

// How rows become image pixels: the background transparency is flattened
// onto and, for palette and 1-bit grey images, each index's alpha.
struct RowTarget {
  RGBQuad background;
  bool keep_alpha = false;
  std::array<uint8_t, 256> index_alpha{};
};

// The image a PNG becomes, set up from its header and palette chunks.
bool create_target(png_structp png, png_infop info, Image& image, RowTarget& target) {
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int color_type = png_get_color_type(png, info);
  png_bytep alphas = nullptr;
  int alpha_count = 0;
  png_color_16p key = nullptr;
  const bool has_trns = png_get_tRNS(png, info, &alphas, &alpha_count, &key) != 0;
  const RGBQuad& background = target.background;
  target.index_alpha.fill(255);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    if (!create_image(image, width, height, depth == 1 ? 1 : depth <= 4 ? 4 : 8)) return false;
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colors, &count);
    for (int i = 0; i < count && static_cast<uint32_t>(i) < image.GetNumColors(); ++i) {
      const uint8_t alpha = has_trns && i < alpha_count ? alphas[i] : 255;
      target.index_alpha[static_cast<size_t>(i)] = alpha;
      image.SetPaletteColor(static_cast<uint32_t>(i), RGBQuad{flatten_onto(colors[i].blue, alpha, background.blue),
                                                              flatten_onto(colors[i].green, alpha, background.green),
                                                              flatten_onto(colors[i].red, alpha, background.red), 0});
    }
    return !target.keep_alpha || !has_trns || image.CreateAlpha();
  }
  if (color_type == PNG_COLOR_TYPE_GRAY && depth == 1) {
    if (!create_image(image, width, height, 1)) return false;
    image.SetGrayPalette();
    image.SetPaletteColor(1, RGBQuad{255, 255, 255, 0});
    if (!has_trns) return true;
    image.SetPaletteColor(key->gray & 1, RGBQuad{background.blue, background.green, background.red, 0});
    target.index_alpha[key->gray & 1] = 0;
    return !target.keep_alpha || image.CreateAlpha();
  }
  const bool has_alpha = has_trns || (color_type & PNG_COLOR_MASK_ALPHA) != 0;
  // Grey pixels painted over a coloured background are coloured.
  const bool grey_background = background.red == background.green && background.green == background.blue;
  const bool grey = (color_type & PNG_COLOR_MASK_COLOR) == 0 && (!has_alpha || grey_background);
  if (!create_image(image, width, height, grey ? 8 : 24)) return false;
  if (grey) image.SetGrayPalette();
  image.SetScaledSamples(grey && depth != 8);
  return !target.keep_alpha || !has_alpha || image.CreateAlpha();
}

// Asks libpng for one byte per palette index or 8-bit samples.
void set_transforms(png_structp png, png_infop info) {
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE || (color_type == PNG_COLOR_TYPE_GRAY && depth == 1)) {
    png_set_packing(png);
    return;
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Keeps the high byte of 16-bit samples.
  png_set_strip_16(png);
}

void store_row(const uint8_t* in, int channels, const RowTarget& target, Image& image, uint32_t y) {
  const uint32_t width = image.GetWidth();
  uint8_t* alpha = image.HasAlpha() ? image.GetAlphaRow(y) : nullptr;
  if (image.GetBpp() != 24 && channels == 1) {
    store_index_row(image, y, in);
    for (uint32_t x = 0; alpha && x < width; ++x) alpha[x] = target.index_alpha[in[x]];
    return;
  }
  uint8_t* out = image.GetBits(y);
  const RGBQuad& background = target.background;
  for (uint32_t x = 0; x < width; ++x, in += channels) {
    switch (channels) {
      case 2:
        if (image.GetBpp() == 24) {
          out[3 * x] = flatten_onto(in[0], in[1], background.blue);
          out[3 * x + 1] = flatten_onto(in[0], in[1], background.green);
          out[3 * x + 2] = flatten_onto(in[0], in[1], background.red);
        } else {
          out[x] = flatten_onto(in[0], in[1], background.red);
        }
        if (alpha) alpha[x] = in[1];
        break;
      case 3:
        out[3 * x] = in[2];
        out[3 * x + 1] = in[1];
        out[3 * x + 2] = in[0];
        break;
      default:
        out[3 * x] = flatten_onto(in[2], in[3], background.blue);
        out[3 * x + 1] = flatten_onto(in[1], in[3], background.green);
        out[3 * x + 2] = flatten_onto(in[0], in[3], background.red);
        if (alpha) alpha[x] = in[3];
        break;
    }
  }
}

// Holds no object with a destructor: libpng's errors jump back into it past
// its own frames. After a jump it only returns, the failure marked in
// `decoder`, so that nothing depends on what the jump restored.
bool run_decoder(PngDecoder& decoder, FILE* file, Image& image, RowTarget& target,
                 std::unique_ptr<uint8_t[]>& pixels) {
  decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, on_error, on_warning);
  if (decoder.png) decoder.info = png_create_info_struct(decoder.png);
  if (!decoder.info) {
    image.SetLastError("out of memory");
    return false;
  }
  png_structp png = decoder.png;
  png_infop info = decoder.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, file, read_data);
  // The pixel count is checked once both sides are known.
  const uint32_t side_limit = static_cast<uint32_t>(std::min<uint64_t>(Image::GetPixelLimit(), PNG_UINT_31_MAX));
  png_set_user_limits(png, side_limit, side_limit);
  png_read_info(png, info);
  if (!create_target(png, info, image, target)) return false;
  set_transforms(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const int channels = png_get_channels(png, info);
  const uint32_t height = image.GetHeight();
  // Interlaced rows are refined pass after pass, so they all stay in memory;
  // the buffer is left untouched until libpng writes a row's pixels.
  pixels.reset(new uint8_t[row_bytes * (passes > 1 ? height : 1)]);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t row = 0; row < height; ++row) {
      uint8_t* samples = pixels.get() + (passes > 1 ? row * row_bytes : 0);
      png_read_row(png, samples, nullptr);
      if (pass == passes - 1) store_row(samples, channels, target, image, height - 1 - row);
    }
  }
  return true;
}

}  // namespace

bool decode_png(FILE* file, Image& image, const LoadTransparency& transparency) {
  PngDecoder decoder;
  RowTarget target{transparency.background, transparency.keep_alpha};
  std::unique_ptr<uint8_t[]> pixels;
  if (run_decoder(decoder, file, image, target, pixels)) return true;
  if (decoder.failed) {
    image.Destroy();
    image.SetLastError(decoder.message);
  }
  return false;
}

}  // namespace imaging
