// The image object of the conversion: pixel storage with rows addressed from
// the bottom (row 0 is the bottom row), a palette of 2, 16 or 256 blue-green-
// red entries at 1, 4 or 8 bits per pixel, or 24-bit true colour stored blue,
// green, red. Rows are padded to 4 bytes, as in an uncompressed BMP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RGBQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;

  friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};

class Image {
 public:
  // Largest image the kit accepts (width x height); decoders refuse larger
  // ones up front instead of allocating.
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

  Image() = default;

  // A new image of the given size and depth (1, 4, 8 or 24 bits per pixel),
  // all pixels 0, palette entries black. False with a last-error text when the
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

  const std::string& GetLastError() const { return last_error_; }
  void SetLastError(std::string text) { last_error_ = std::move(text); }

  // Long operations report progress here and stop early when escape is set.
  int32_t GetProgress() const { return progress_; }
  void SetProgress(int32_t progress) { progress_ = progress; }
  int32_t GetEscape() const { return escape_; }
  void SetEscape(int32_t escape) { escape_ = escape; }

  // One-entry cache of the last nearest-colour lookup.
  struct NearestColorCache {
    bool valid = false;
    RGBQuad color;
    uint8_t index = 0;
  };
  NearestColorCache& nearest_color_cache() { return nearest_cache_; }

  // Decodes a file, recognising its format by content (type 0; the
  // extension plays no part). Transparency is flattened onto white. False
  // with a last-error text; the image is then unchanged.
  bool Load(const std::string& path, int type = 0);
  // Writes the image as an uncompressed BMP: a 40-byte header, the palette
  // with 4-byte entries, rows bottom first. False with a last-error text.
  bool Save(const std::string& path) const;

 private:
  bool in_bounds(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && static_cast<uint32_t>(x) < width_ && static_cast<uint32_t>(y) < height_;
  }

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int bpp_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> bits_;
  std::vector<RGBQuad> palette_;
  std::string last_error_;
  int32_t progress_ = 0;
  int32_t escape_ = 0;
  NearestColorCache nearest_cache_;
};
