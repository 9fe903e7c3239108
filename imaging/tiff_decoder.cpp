// TIFF decoder over libtiff: the first directory, or each in turn. Bilevel, grey and palette
// images of one unsigned sample are read row by row and keep a palette;
// everything else goes through libtiff's RGBA reader and is flattened onto
// the background, its alpha kept when the load asks. Each directory's strip
// or tile tags and data sizes are checked against the file before anything
// is allocated for its pixels. libtiff's messages are kept off the terminal;
// the first error becomes the last-error text.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imaging/codec.h"
#include "imaging/tiff_data_check.h"

namespace imaging {
namespace {

struct TiffSource {
  FILE* file;
  bool ended = false;
  char message[512] = {};
};

tmsize_t read_data(thandle_t handle, void* data, tmsize_t length) {
  auto* source = static_cast<TiffSource*>(handle);
  const size_t got = std::fread(data, 1, static_cast<size_t>(length), source->file);
  if (got < static_cast<size_t>(length)) source->ended = true;
  return static_cast<tmsize_t>(got);
}

tmsize_t write_data(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_data(thandle_t handle, toff_t offset, int whence) {
  FILE* file = static_cast<TiffSource*>(handle)->file;
  if (offset > static_cast<toff_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), whence) != 0) {
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(ftello(file));
}

int close_data(thandle_t) { return 0; }

toff_t data_size(thandle_t handle) {
  const int64_t size = file_size(static_cast<TiffSource*>(handle)->file);
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

int map_data(thandle_t, void**, toff_t*) { return 0; }
void unmap_data(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  auto* source = static_cast<TiffSource*>(user);
  if (source->message[0] != '\0') return 1;
  const int prefix = module ? std::snprintf(source->message, sizeof source->message, "%s: ", module) : 0;
  if (prefix >= 0 && static_cast<size_t>(prefix) < sizeof source->message) {
    std::vsnprintf(source->message + prefix, sizeof source->message - static_cast<size_t>(prefix), format, arguments);
  }
  return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages that libtiff sends without a handle go to the process-wide
// handlers, which would print them.
void silence_global_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

bool fail(Image& image, const TiffSource& source, const char* fallback) {
  image.Destroy();
  image.SetLastError(source.ended ? kTruncated : source.message[0] ? source.message : fallback);
  return false;
}

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t photometric = 0;
  bool has_photometric = false;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT;
};

Layout read_layout(TIFF* tiff) {
  Layout layout;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  layout.has_photometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
  return layout;
}

bool is_single_sample(const Layout& layout) {
  const bool known = layout.has_photometric &&
                     (layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK ||
                      (layout.photometric == PHOTOMETRIC_PALETTE && layout.bits <= 8));
  const uint16_t b = layout.bits;
  return known && layout.samples == 1 && layout.format == SAMPLEFORMAT_UINT &&
         (b == 1 || b == 2 || b == 4 || b == 8 || b == 16);
}

// Hands every row of samples, top row first, to `take`; strips and tiles
// alike. The directory's check has bounded each buffer by what the file's
// data can decode to.
template <typename Take>
bool for_each_row(TIFF* tiff, const Layout& layout, Take take) {
  const auto row_bytes = static_cast<size_t>(TIFFScanlineSize64(tiff));
  if (row_bytes == 0) return false;
  if (!TIFFIsTiled(tiff)) {
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < layout.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return false;
      take(y, row.data());
    }
    return true;
  }
  uint32_t tile_width = 0;
  uint32_t tile_height = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
  const auto tile_row_bytes = static_cast<size_t>(TIFFTileRowSize64(tiff));
  if (tile_width == 0 || tile_height == 0 || tile_row_bytes == 0) return false;
  // Only the rows of a tile that lie inside the image are decoded, so tile
  // tags asking for giant tiles cost no more than the image's own rows; a
  // tile wider than the pixel ceiling is refused before anything is
  // allocated for it.
  const uint32_t band_rows = std::min(tile_height, layout.height);
  if (uint64_t{tile_width} * band_rows > Image::GetPixelLimit()) return false;
  const size_t tile_bytes = tile_row_bytes * band_rows;
  // Untouched until the codec writes into them.
  std::unique_ptr<uint8_t[]> tile(new uint8_t[tile_bytes]);
  std::unique_ptr<uint8_t[]> band(new uint8_t[row_bytes * band_rows]);
  for (uint32_t top = 0; top < layout.height; top += tile_height) {
    const uint32_t rows = std::min(tile_height, layout.height - top);
    // Tile widths are multiples of 16 pixels, so every tile starts on a
    // byte in the row.
    for (uint32_t left = 0; left < layout.width; left += tile_width) {
      const uint32_t number = TIFFComputeTile(tiff, left, top, 0, 0);
      const auto wanted = static_cast<tmsize_t>(tile_row_bytes * rows);
      if (TIFFReadEncodedTile(tiff, number, tile.get(), wanted) != wanted) return false;
      const size_t offset = size_t{left} * layout.bits * layout.samples / 8;
      const size_t length = offset < row_bytes ? std::min(tile_row_bytes, row_bytes - offset) : 0;
      for (uint32_t r = 0; r < rows; ++r) {
        std::copy_n(tile.get() + r * tile_row_bytes, length, band.get() + r * row_bytes + offset);
      }
    }
    for (uint32_t r = 0; r < rows; ++r) take(top + r, band.get() + r * row_bytes);
  }
  return true;
}

uint8_t sample_at(const uint8_t* row, uint32_t x, uint16_t bits) {
  switch (bits) {
    case 16: {
      uint16_t value = 0;
      std::memcpy(&value, row + 2 * size_t{x}, 2);
      return static_cast<uint8_t>(value >> 8);
    }
    case 8:
      return row[x];
    default: {
      const uint32_t bit = x * bits;
      return static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
    }
  }
}

// libtiff's own test for a colour map of 8-bit values written by old
// programs: no entry above 255.
uint8_t colormap_value(uint16_t value, bool eight_bit) { return static_cast<uint8_t>(eight_bit ? value : value >> 8); }

bool set_palette(TIFF* tiff, const Layout& layout, Image& image) {
  if (layout.photometric != PHOTOMETRIC_PALETTE) {
    if (layout.bits != 1) {
      image.SetGrayPalette();
      return true;
    }
    const uint8_t first = layout.photometric == PHOTOMETRIC_MINISWHITE ? 255 : 0;
    image.SetPaletteColor(0, RGBQuad{first, first, first, 0});
    image.SetPaletteColor(1, RGBQuad{static_cast<uint8_t>(255 - first), static_cast<uint8_t>(255 - first),
                                     static_cast<uint8_t>(255 - first), 0});
    return true;
  }
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
  const uint32_t entries = 1u << layout.bits;
  bool eight_bit = true;
  for (uint32_t i = 0; i < entries; ++i) eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  for (uint32_t i = 0; i < entries; ++i) {
    image.SetPaletteColor(i, RGBQuad{colormap_value(blue[i], eight_bit), colormap_value(green[i], eight_bit),
                                     colormap_value(red[i], eight_bit), 0});
  }
  return true;
}

bool read_single_sample(TIFF* tiff, const Layout& layout, const TiffSource& source, Image& image) {
  const bool bilevel = layout.bits == 1 && layout.photometric != PHOTOMETRIC_PALETTE;
  if (!create_image(image, layout.width, layout.height, bilevel ? 1 : 8)) return false;
  if (!set_palette(tiff, layout, image)) return fail(image, source, "TIFF palette image without colour map");
  const bool grey = !bilevel && layout.photometric != PHOTOMETRIC_PALETTE;
  const bool invert = grey && layout.photometric == PHOTOMETRIC_MINISWHITE;
  image.SetScaledSamples(grey && (invert || layout.bits != 8));
  const uint8_t scale = layout.bits == 2 ? 85 : layout.bits == 4 ? 17 : 1;
  const bool flip_rows = layout.orientation == ORIENTATION_BOTLEFT || layout.orientation == ORIENTATION_BOTRIGHT;
  const bool flip_columns = layout.orientation == ORIENTATION_TOPRIGHT || layout.orientation == ORIENTATION_BOTRIGHT;
  std::vector<uint8_t> indices(layout.width);
  const bool read = for_each_row(tiff, layout, [&](uint32_t row, const uint8_t* samples) {
    for (uint32_t x = 0; x < layout.width; ++x) {
      uint8_t value = sample_at(samples, x, layout.bits);
      if (grey) value = static_cast<uint8_t>(invert ? 255 - value * scale : value * scale);
      indices[flip_columns ? layout.width - 1 - x : x] = value;
    }
    store_index_row(image, flip_rows ? row : layout.height - 1 - row, indices.data());
  });
  return read || fail(image, source, "invalid TIFF file");
}

// Contiguous RGB of 8 or 16 bits per sample, the common colour TIFF, is read
// row by row like the single-sample images rather than through libtiff's
// RGBA reader, which sizes a buffer for a whole strip from the tags. The
// colours are those the RGBA reader gives: 16-bit samples rounded to 8 bits,
// a fourth sample taken as alpha as libtiff takes it, unassociated alpha
// multiplied in, and the result flattened onto the background.
enum class Alpha { kNone, kAssociated, kUnassociated };

bool is_plain_rgb(TIFF* tiff, const Layout& layout, Alpha& alpha) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (!layout.has_photometric || layout.photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
      layout.format != SAMPLEFORMAT_UINT || (layout.bits != 8 && layout.bits != 16) || layout.samples < 3) {
    return false;
  }
  alpha = Alpha::kNone;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  // libtiff counts samples beyond three as extra samples when the tag is
  // missing; the defaulted field gives what its RGBA reader sees.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (extra_count > 0) {
    if (layout.samples - extra_count < 3) return false;
    if (extra[0] == EXTRASAMPLE_ASSOCALPHA || (extra[0] == EXTRASAMPLE_UNSPECIFIED && layout.samples > 3)) {
      alpha = Alpha::kAssociated;
    } else if (extra[0] == EXTRASAMPLE_UNASSALPHA) {
      alpha = Alpha::kUnassociated;
    }
  } else if (layout.samples == 4) {
    alpha = Alpha::kAssociated;
  }
  return true;
}

bool read_plain_rgb(TIFF* tiff, const Layout& layout, Alpha alpha, const LoadTransparency& transparency,
                    const TiffSource& source, Image& image) {
  if (!create_image(image, layout.width, layout.height, 24)) return false;
  if (alpha != Alpha::kNone && transparency.keep_alpha && !image.CreateAlpha()) return false;
  const uint8_t background[3] = {transparency.background.red, transparency.background.green,
                                 transparency.background.blue};
  const uint16_t o = layout.orientation;
  // As libtiff turns each orientation for a raster with its first row at the
  // bottom.
  const bool flip_rows = o == ORIENTATION_TOPLEFT || o == ORIENTATION_LEFTTOP || o == ORIENTATION_TOPRIGHT ||
                         o == ORIENTATION_RIGHTTOP;
  const bool flip_columns = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_RIGHTTOP || o == ORIENTATION_BOTRIGHT ||
                            o == ORIENTATION_RIGHTBOT;
  const bool wide = layout.bits == 16;
  const size_t samples = layout.samples;
  const bool read = for_each_row(tiff, layout, [&](uint32_t row, const uint8_t* data) {
    const uint32_t y = flip_rows ? layout.height - 1 - row : row;
    uint8_t* out = image.GetBits(y);
    uint8_t* coverage = image.HasAlpha() ? image.GetAlphaRow(y) : nullptr;
    for (uint32_t x = 0; x < layout.width; ++x) {
      uint8_t value[4];
      for (size_t c = 0; c < (alpha == Alpha::kNone ? 3 : 4); ++c) {
        const size_t at = x * samples + c;
        if (wide) {
          uint16_t sample = 0;
          std::memcpy(&sample, data + 2 * at, 2);
          value[c] = static_cast<uint8_t>((sample + 128) / 257);
        } else {
          value[c] = data[at];
        }
      }
      const uint8_t a = alpha == Alpha::kNone ? 255 : value[3];
      const size_t column = flip_columns ? layout.width - 1 - x : x;
      uint8_t* pixel = out + 3 * column;
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = alpha == Alpha::kUnassociated ? (value[c] * a + 127) / 255 : value[c];
        pixel[2 - c] = flatten_premultiplied(v, a, background[c]);
      }
      if (coverage) coverage[column] = a;
    }
  });
  return read || fail(image, source, "invalid TIFF file");
}

// libtiff's RGBA reader takes a buffer for a whole strip or tile, sized from
// the tags, before it decodes any of it. Where that buffer would be large
// and the data compressed (uncompressed data is checked against the file
// size), every row is first decoded through the small row buffers, so that
// the large buffer is only taken for data the file really holds.
bool proves_compressed_data(TIFF* tiff, const Layout& layout) {
  constexpr uint64_t kLargeBuffer = uint64_t{16} << 20;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const uint64_t buffer = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  if (compression == COMPRESSION_NONE || buffer <= kLargeBuffer) return true;
  if (layout.photometric == PHOTOMETRIC_YCBCR) {
    // Subsampled rows are only read through the RGBA reader, except for
    // JPEG data, which is read as RGB as that reader does.
    if (compression != COMPRESSION_JPEG) return true;
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  return for_each_row(tiff, layout, [](uint32_t, const uint8_t*) {});
}

// Row 0 of libtiff's raster is the bottom row, as in the image; its colours
// come premultiplied by alpha, so over white each one gains 255 - alpha.
// Images without alpha read as opaque: their alpha plane is dropped later.
bool read_rgba(TIFF* tiff, const Layout& layout, const LoadTransparency& transparency, const TiffSource& source,
               Image& image) {
  if (!create_image(image, layout.width, layout.height, 24)) return false;
  if (transparency.keep_alpha && !image.CreateAlpha()) return false;
  const RGBQuad& background = transparency.background;
  if (!proves_compressed_data(tiff, layout)) return fail(image, source, "invalid TIFF file");
  // Untouched until libtiff writes a row: a file that stops early costs
  // only the rows it held.
  std::unique_ptr<uint32_t[]> raster(new uint32_t[size_t{layout.width} * layout.height]);
  if (!TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, raster.get(), ORIENTATION_BOTLEFT, 1)) {
    return fail(image, source, "invalid TIFF file");
  }
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint32_t* in = raster.get() + size_t{y} * layout.width;
    uint8_t* out = image.GetBits(y);
    uint8_t* coverage = image.HasAlpha() ? image.GetAlphaRow(y) : nullptr;
    for (uint32_t x = 0; x < layout.width; ++x) {
      const uint32_t pixel = in[x];
      const auto alpha = static_cast<uint8_t>(TIFFGetA(pixel));
      out[3 * x] = flatten_premultiplied(TIFFGetB(pixel), alpha, background.blue);
      out[3 * x + 1] = flatten_premultiplied(TIFFGetG(pixel), alpha, background.green);
      out[3 * x + 2] = flatten_premultiplied(TIFFGetR(pixel), alpha, background.red);
      if (coverage) coverage[x] = alpha;
    }
  }
  return true;
}

}  // namespace

namespace {

using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open_tiff(TiffSource& source) {
  silence_global_handlers();
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
  return TiffPtr(TIFFClientOpenExt("image", "rm", &source, read_data, write_data, seek_data, close_data, data_size,
                                   map_data, unmap_data, options.get()));
}

bool read_directory(TIFF* tiff, const TiffSource& source, const LoadTransparency& transparency, Image& image) {
  const Layout layout = read_layout(tiff);
  if (layout.width == 0 || layout.height == 0) return fail(image, source, "image has no pixels");
  if (uint64_t{layout.width} * layout.height > Image::GetPixelLimit()) {
    image.SetLastError(Image::TooLargeText());
    return false;
  }
  // Tiles are decoded a row of whole tiles at a time (for_each_row): tiles
  // far wider than the image can pass the ceiling where the image does.
  if (TIFFIsTiled(tiff)) {
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    if (uint64_t{tile_width} * std::min(tile_height, layout.height) > Image::GetPixelLimit()) {
      image.SetLastError("TIFF tiles of " + std::to_string(tile_width) + " x " + std::to_string(tile_height) +
                         " pixels: " + Image::TooLargeText());
      return false;
    }
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsCODECConfigured(compression)) {
    image.SetLastError("unsupported TIFF compression " + std::to_string(compression));
    return false;
  }
  if (const std::string fault = check_tiff_data(tiff, source.file); !fault.empty()) {
    image.SetLastError(fault);
    return false;
  }
  if (is_single_sample(layout)) return read_single_sample(tiff, layout, source, image);
  Alpha alpha = Alpha::kNone;
  if (is_plain_rgb(tiff, layout, alpha)) return read_plain_rgb(tiff, layout, alpha, transparency, source, image);
  return read_rgba(tiff, layout, transparency, source, image);
}

}  // namespace

bool decode_tiff(FILE* file, Image& image, const LoadTransparency& transparency) {
  TiffSource source{file};
  const TiffPtr tiff = open_tiff(source);
  if (!tiff) return fail(image, source, "invalid TIFF file");
  return read_directory(tiff.get(), source, transparency, image);
}

bool decode_tiff_pages(FILE* file, Image& failed, const LoadTransparency& transparency, const PageSink& page) {
  TiffSource source{file};
  const TiffPtr tiff = open_tiff(source);
  if (!tiff) return fail(failed, source, "invalid TIFF file");
  for (;;) {
    Image decoded;
    if (!read_directory(tiff.get(), source, transparency, decoded)) {
      failed.SetLastError(decoded.GetLastError());
      return false;
    }
    if (!page(decoded)) return true;
    // The end of the chain and a directory that cannot be read both end
    // the reading; only the second leaves a message.
    source.message[0] = '\0';
    if (!TIFFReadDirectory(tiff.get())) {
      return source.message[0] == '\0' || fail(failed, source, "invalid TIFF file");
    }
  }
}

}  // namespace imaging
