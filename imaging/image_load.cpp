// Loading: opens the file, recognises the format by its first bytes and hands
// the file to that format's decoder, which fills a separate image so that a
// failure leaves this one as it was.
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "imaging/codec.h"
#include "imaging/image.h"

namespace {

// Error text used when no signature matches, when the recognised type differs from the one asked
// for, or when a decoder fails without setting its own message.
constexpr char kUnknownFormat[] = "Decode: Unknown or wrong format";

// One recognisable format: the bytes a file of it starts with, the image type it loads as, and the
// decoder for it. GIF and TIFF have several entries that share a type and a decoder.
struct Format {
  int type;
  std::string_view magic;
  bool (*decode)(FILE*, Image&, DecodeWatcher*, const LoadTransparency&);
};

// A decoder that reports no rows.
template <bool (*decode)(FILE*, Image&, const LoadTransparency&)>
bool unwatched(FILE* file, Image& image, DecodeWatcher*, const LoadTransparency& transparency) {
  return decode(file, image, transparency);
}

// JPEG has no transparency.
bool jpeg(FILE* file, Image& image, DecodeWatcher* watcher, const LoadTransparency&) {
  return imaging::decode_jpeg(file, image, watcher);
}

// Tells the watcher that the decode is over however the decoder leaves,
// before the decoded image is adopted or dropped.
struct DecodeEnd {
  DecodeWatcher* watcher;
  ~DecodeEnd() {
    if (watcher) watcher->decode_over();
  }
};

using namespace std::string_view_literals;
// The longest signature is the eight-byte PNG one, which is why the loaders read an eight-byte
// head.
constexpr Format kFormats[] = {
    {Image::kTypeBmp, "BM"sv, unwatched<imaging::decode_bmp>},
    {Image::kTypeJpeg, "\xFF\xD8\xFF"sv, jpeg},
    {Image::kTypeGif, "GIF87a"sv, unwatched<imaging::decode_gif>},
    {Image::kTypeGif, "GIF89a"sv, unwatched<imaging::decode_gif>},
    {Image::kTypePng, "\x89PNG\r\n\x1A\n"sv, unwatched<imaging::decode_png>},
    {Image::kTypeTiff, "II*\0"sv, unwatched<imaging::decode_tiff>},
    {Image::kTypeTiff, "MM\0*"sv, unwatched<imaging::decode_tiff>},
    {Image::kTypeTiff, "II+\0"sv, unwatched<imaging::decode_tiff>},
    {Image::kTypeTiff, "MM\0+"sv, unwatched<imaging::decode_tiff>},
};

// Returns the first entry whose whole signature is a prefix of `head`. A head shorter than a
// signature, such as a three-byte file checked against PNG, cannot match it, and an empty head
// matches nothing.
const Format* recognise_format(std::string_view head) {
  for (const Format& format : kFormats) {
    if (head.starts_with(format.magic)) return &format;
  }
  return nullptr;
}

}  // namespace

int Image::RecogniseType(std::string_view head) {
  const Format* format = recognise_format(head);
  return format ? format->type : kTypeUnknown;
}

bool Image::Load(const std::string& path, int type, DecodeWatcher* watcher) {
  imaging::FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    last_error_ = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!Load(file.get(), type, watcher)) {
    if (last_error_.starts_with("cannot read: ")) last_error_.insert(std::strlen("cannot read "), path);
    return false;
  }
  return true;
}

bool Image::Load(FILE* stream, int type, DecodeWatcher* watcher) {
  // Zero-filled, and only the `length` bytes actually read are compared, so a file shorter than
  // eight bytes is matched on what it has.
  char head[8] = {};
  const size_t length = std::fread(head, 1, sizeof head, stream);
  // Rewinds so that the decoder reads the file from its first byte. This needs a seekable stream;
  // a read error or a failed seek is reported with the current errno.
  if (std::ferror(stream) || fseeko(stream, 0, SEEK_SET) != 0) {
    last_error_ = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  const Format* format = recognise_format(std::string_view(head, length));
  // kTypeUnknown accepts any recognised format; any other requested type must equal the one the
  // signature gives.
  if (!format || (type != kTypeUnknown && type != format->type)) {
    last_error_ = kUnknownFormat;
    return false;
  }
  // The decoder fills a fresh image, so a failed or partial decode leaves this image's pixels and
  // type unchanged.
  Image decoded;
  bool decoded_ok = false;
  {
    // The scope closes before the result is checked, so decode_over is called before adopt or the
    // failure return, including after a caught bad_alloc.
    const DecodeEnd end{watcher};
    try {
      decoded_ok = format->decode(stream, decoded, watcher, transparency_);
    } catch (const std::bad_alloc&) {
      decoded.SetLastError("out of memory");
    }
  }
  if (!decoded_ok) {
    last_error_ = decoded.GetLastError().empty() ? kUnknownFormat : decoded.GetLastError();
    return false;
  }
  adopt(std::move(decoded), format->type);
  return true;
}

// GIF and TIFF are decoded page by page; any other recognised format is loaded once with Load and
// passed to `take` once, and in that case take's return value is not used.
bool Image::LoadPages(FILE* stream, const std::function<bool(Image& page)>& take) {
  char head[8] = {};
  const size_t length = std::fread(head, 1, sizeof head, stream);
  if (std::ferror(stream) || fseeko(stream, 0, SEEK_SET) != 0) {
    last_error_ = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  const int type = RecogniseType(std::string_view(head, length));
  if (type != kTypeGif && type != kTypeTiff) {
    if (!Load(stream)) return false;
    take(*this);
    return true;
  }
  const auto decode = type == kTypeGif ? imaging::decode_gif_pages : imaging::decode_tiff_pages;
  // Collects the page decoder's error text; pages themselves arrive through the callback.
  Image failed;
  bool ok = false;
  try {
    ok = decode(stream, failed, transparency_, [&](Image& page) {
      // Each page replaces this image's contents before `take` sees it, so the next page
      // overwrites what `take` was given.
      adopt(std::move(page), type);
      return take(*this);
    });
  } catch (const std::bad_alloc&) {
    failed.SetLastError("out of memory");
  }
  if (!ok) last_error_ = failed.GetLastError().empty() ? kUnknownFormat : failed.GetLastError();
  return ok;
}

// Moves the decoded buffers in instead of copying them, and resets the transparent index, the
// nearest cache and the last error.
void Image::adopt(Image&& decoded, int type) {
  imaging::drop_opaque_alpha(decoded);
  width_ = decoded.width_;
  height_ = decoded.height_;
  bpp_ = decoded.bpp_;
  stride_ = decoded.stride_;
  bits_ = std::move(decoded.bits_);
  alpha_ = std::move(decoded.alpha_);
  palette_ = std::move(decoded.palette_);
  transparent_index_ = -1;
  scaled_samples_ = decoded.scaled_samples_;
  type_ = type;
  nearest_cache_ = {};
  last_error_.clear();
}
