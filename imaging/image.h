// The image object of the conversion: pixel storage with rows addressed from
// the bottom (row 0 is the bottom row), a palette of 2, 16 or 256 blue-green-
// red entries at 1, 4 or 8 bits per pixel, or 24-bit true colour stored blue,
// green, red. Rows are padded to 4 bytes, as in an uncompressed BMP.
//
// What a load delivers, by format (the depth decides what binarization and
// colour reduction start from):
//   BMP   1, 4 and 8 bits (also run-length coded) stay palette images with
//         their palette as stored; 16, 24 and 32 bits become 24-bit (a
//         fourth byte or alpha mask is not read, since viewers differ on
//         it, except by a load that keeps the alpha: see LoadTransparency).
//   JPEG  grey becomes an 8-bit grey image; everything else (CMYK and YCCK
//         included) 24-bit.
//   PNG   palette images keep their palette: 1 bit stays 1 bit, 2 and 4 bits
//         become 4 bits, 8 bits stay 8; 1-bit grey becomes a 1-bit image
//         with entry 0 black and entry 1 white; other grey (with or without
//         alpha) an 8-bit grey image; the rest 24-bit. 16-bit samples keep
//         their high byte.
//   GIF   the first image of the file (its own size, its position on the
//         logical screen ignored) with its colour table: 2 entries give a
//         1-bit image, up to 16 a 4-bit image, more an 8-bit image (deeper
//         when a pixel uses an index beyond the table, whose missing entries
//         are black).
//   TIFF  the first directory: bilevel stays 1 bit (entry 0 black for
//         min-is-black, white for min-is-white), grey becomes an 8-bit grey
//         image, palette images 8-bit, the rest 24-bit. Mirrored orientations
//         are honoured; transposed ones (5 to 8) are not turned.
// Entries beyond the ones a file declares are black. Transparency is
// flattened onto a background at load, white unless the load asks for
// another colour: pixels with their alpha, palette entries with theirs (so
// palette images stay palette images), and colour-keyed pixels take the
// background. A load may keep each pixel's alpha as well (LoadTransparency).
// A file that ends inside its pixel data is refused ("truncated image
// data"), never delivered in part.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RGBQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;

  friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};

class Image;

// What a load makes of transparent pixels. Their colours are always those
// they show painted over `background`, as a viewer shows the image on it.
// With `keep_alpha` each pixel's alpha (0 transparent to 255 opaque) is kept
// beside them in the image's alpha plane, so that a caller can tell a
// transparent pixel from an opaque one of the background's colour. What
// counts as alpha: a PNG's alpha channel, tRNS palette alphas and colour key
// (0 for the keyed colour); a GIF's transparent index (0 there, 255
// elsewhere); a TIFF's associated or unassociated alpha sample; the alpha
// mask of a BMP header of 56 bytes or more, on 16- and 32-bit pixels, unless
// every pixel's alpha is 0 (writers that leave the byte unused). An image
// whose pixels are all opaque gets no alpha plane.
struct LoadTransparency {
  RGBQuad background{255, 255, 255, 0};
  bool keep_alpha = false;
};

// Follows a decode that produces rows from the top down, so that work on
// finished rows can run on another thread while later rows are decoded.
// Decoders that do not produce rows in order report nothing.
class DecodeWatcher {
 public:
  virtual ~DecodeWatcher() = default;
  // The topmost `rows` rows of `decoded` are final; the count grows from
  // call to call. From the first call on, the decoder keeps the image's
  // size, depth, palette and pixel storage as they are and writes only rows
  // not reported yet, so other threads may read those until decode_over
  // returns.
  virtual void rows_ready(const Image& decoded, uint32_t rows) = 0;
  // The decode has ended, whole or not. Once this returns the decoded image
  // is adopted or dropped: nothing may read it any more.
  virtual void decode_over() = 0;
};

class Image {
 public:
  // Largest image the kit accepts (width x height) unless a program sets
  // another ceiling; decoders refuse larger ones up front instead of
  // allocating.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
  // The ceiling in force for the whole process (at least 1); kMaxPixels
  // until changed. Set it before any decode starts.
  static uint64_t GetPixelLimit();
  static void SetPixelLimit(uint64_t pixels);
  // "image too large (more than 2^28 pixels)" for the ceiling in force.
  static std::string TooLargeText();

  // A rule the decodes of one thread apply to the image a decoder is about
  // to allocate, after the pixel ceiling: it returns the reason to refuse
  // the image, or nothing to go on. The rule is in force for the decodes of
  // the thread that made the object, for as long as the object lives.
  class SizeCheck {
   public:
    using Rule = std::function<std::string(uint32_t width, uint32_t height, int bpp)>;
    explicit SizeCheck(Rule rule);
    ~SizeCheck();
    SizeCheck(const SizeCheck&) = delete;
    SizeCheck& operator=(const SizeCheck&) = delete;
    // The verdict of the rule in force on this thread; empty when none is.
    static std::string Refusal(uint32_t width, uint32_t height, int bpp);

   private:
    Rule rule_;
    const SizeCheck* outer_;
  };

  // Formats the kit decodes; kTypeUnknown asks Load to recognise the format.
  enum Type : int { kTypeUnknown = 0, kTypeBmp, kTypeJpeg, kTypeGif, kTypePng, kTypeTiff };

  Image() = default;

  // A new image of the given size and depth (1, 4, 8 or 24 bits per pixel),
  // all pixels 0, palette entries black. The pixel memory is taken from the
  // system untouched, so a decoder that fills rows one by one uses only the
  // memory of the rows it has really written. False with a last-error text when the
  // size or depth is refused or memory is short; the image is then empty.
  bool Create(uint32_t width, uint32_t height, int bpp);
  void Destroy();
  bool IsValid() const { return !bits_.empty(); }

  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  int GetBpp() const { return bpp_; }
  // Palette entries: 2, 16 or 256, and 0 for true colour.
  uint32_t GetNumColors() const { return static_cast<uint32_t>(palette_.size()); }
  // Bytes per stored row.
  size_t GetEffWidth() const { return stride_; }

  // Start of row `y` (counted from the bottom).
  uint8_t* GetBits(uint32_t y) { return bits_.data() + y * stride_; }
  const uint8_t* GetBits(uint32_t y) const { return bits_.data() + y * stride_; }

  RGBQuad GetPaletteColor(uint32_t index) const;
  void SetPaletteColor(uint32_t index, RGBQuad color);
  const std::vector<RGBQuad>& GetPalette() const { return palette_; }
  // Entry i becomes (i, i, i) for every entry.
  void SetGrayPalette();
  // An 8-bit image whose 256 palette entries are (i, i, i).
  bool IsGrayScale() const;

  // Palette images only; coordinates outside the image read 0 and write
  // nothing.
  uint8_t GetPixelIndex(int32_t x, int32_t y) const;
  void SetPixelIndex(int32_t x, int32_t y, uint8_t index);
  // The colour at a pixel, through the palette for palette images.
  RGBQuad GetPixelColor(int32_t x, int32_t y) const;
  // True-colour images only.
  void SetPixelColor(int32_t x, int32_t y, RGBQuad color);

  // The alpha plane: one byte per pixel, 0 (transparent) to 255 (opaque),
  // row y (counted from the bottom) of GetWidth() bytes at GetAlphaRow(y).
  // Only a load that keeps the alpha of an image with transparent pixels
  // gives an image one; Create and Destroy drop it.
  bool HasAlpha() const { return !alpha_.empty(); }
  // Adds an alpha plane with every pixel transparent (0), replacing any
  // other. False with a last-error text when memory is short.
  bool CreateAlpha();
  void DropAlpha() { alpha_.clear(); }
  uint8_t* GetAlphaRow(uint32_t y) { return alpha_.data() + size_t{y} * width_; }
  const uint8_t* GetAlphaRow(uint32_t y) const { return alpha_.data() + size_t{y} * width_; }

  // The palette entry whose pixels are transparent, or -1 when none is: a
  // palette image made from an image with an alpha plane marks its
  // transparent pixels this way. Save writes that entry with a fourth byte
  // of 255 (every other entry has 0), which the tracing side reads back;
  // viewers, which ignore the byte, show the entry's colour.
  int GetTransparentIndex() const { return transparent_index_; }
  void SetTransparentIndex(int index) { transparent_index_ = index; }

  // True when a decoder scaled single samples into 8-bit grey levels (grey
  // of 2, 4 or 16 bits, or white stored as 0), so that a pixel's index is
  // not the value the file holds. Values read as classes must be the file's.
  bool HasScaledSamples() const { return scaled_samples_; }
  void SetScaledSamples(bool scaled) { scaled_samples_ = scaled; }

  // What the next load does with transparency (flattened onto white until
  // set); a loaded image keeps the setting its colours were made with.
  const LoadTransparency& GetLoadTransparency() const { return transparency_; }
  void SetLoadTransparency(const LoadTransparency& transparency) { transparency_ = transparency; }

  const std::string& GetLastError() const { return last_error_; }
  void SetLastError(std::string text) { last_error_ = std::move(text); }

  // Long operations report progress here and stop early when escape is set.
  // The progress may be read on another thread (a progress display) while
  // an operation sets it.
  int32_t GetProgress() const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(progress_)).load(std::memory_order_relaxed);
  }
  void SetProgress(int32_t progress) { std::atomic_ref<int32_t>(progress_).store(progress, std::memory_order_relaxed); }
  int32_t GetEscape() const { return escape_; }
  void SetEscape(int32_t escape) { escape_ = escape; }

  // One-entry cache of the last nearest-colour lookup.
  struct NearestColorCache {
    bool valid = false;
    RGBQuad color;
    uint8_t index = 0;
  };
  NearestColorCache& nearest_color_cache() { return nearest_cache_; }

  // Decodes a file, recognising its format by content (the extension plays
  // no part); a type other than kTypeUnknown accepts only that format.
  // Transparency is treated as GetLoadTransparency says. False with a
  // last-error text; the image is then unchanged. A `watcher` is told of the decode's progress.
  bool Load(const std::string& path, int type = kTypeUnknown, DecodeWatcher* watcher = nullptr);
  // The same from a stream that the caller opened (and closes), whose
  // start is the start of the image and which can seek, such as standard
  // input copied into memory.
  bool Load(FILE* file, int type = kTypeUnknown, DecodeWatcher* watcher = nullptr);
  // Decodes every page of the stream in turn (a stream as Load takes): each
  // directory of a TIFF, each frame of a GIF as the animation shows it
  // (drawn over what the frames before it left, in 24 bits, over the area
  // the frames so far cover), the one image of the other formats. The first
  // page is the image Load delivers. For each page this image holds it when
  // `take` is called; `take` may change it and returns false to stop. False
  // with a last-error text when a page cannot be decoded, after the pages
  // before it were taken.
  bool LoadPages(FILE* stream, const std::function<bool(Image& page)>& take);
  // The format whose signature begins `head`, a file's first bytes (eight
  // are enough); kTypeUnknown when none does. What Load recognises.
  static int RecogniseType(std::string_view head);
  // The format of the last successful load; kTypeUnknown for an image made
  // by Create.
  int GetType() const { return type_; }

  // Writes the image as an uncompressed BMP: the 54-byte file and info
  // headers, the 2, 16 or 256 palette entries (none for 24 bits) as blue,
  // green, red, 0 (255 for the transparent index), then the rows bottom
  // first, each padded to 4 bytes. The alpha plane is not written. The
  // resolution fields are 0 (unknown). False with a last-error text.
  bool Save(const std::string& path) const;
  // The same BMP written to a stream the caller opened (and closes), for
  // callers that open the file with flags of their own.
  bool Encode(FILE* out) const;

 private:
  // Zero-filled pixel memory from calloc: large blocks come straight from
  // the system and cost nothing until a row is written.
  class PixelStore {
   public:
    PixelStore() = default;
    PixelStore(const PixelStore& other);
    PixelStore& operator=(const PixelStore& other);
    PixelStore(PixelStore&& other) noexcept = default;
    PixelStore& operator=(PixelStore&& other) noexcept = default;
    // False when memory is short; the store is then empty.
    bool assign_zeros(size_t size);
    void clear();
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }

   private:
    struct Free {
      void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t[], Free> data_;
    size_t size_ = 0;
  };

  // Takes the pixels, alpha and palette of a decoded image; progress,
  // escape and the load's transparency setting stay.
  void adopt(Image&& decoded, int type);

  bool in_bounds(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && static_cast<uint32_t>(x) < width_ && static_cast<uint32_t>(y) < height_;
  }

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int bpp_ = 0;
  size_t stride_ = 0;
  PixelStore bits_;
  PixelStore alpha_;
  std::vector<RGBQuad> palette_;
  int transparent_index_ = -1;
  bool scaled_samples_ = false;
  LoadTransparency transparency_;
  int type_ = kTypeUnknown;
  // Save reports into it although it leaves the image alone.
  mutable std::string last_error_;
  int32_t progress_ = 0;
  int32_t escape_ = 0;
  NearestColorCache nearest_cache_;
};
