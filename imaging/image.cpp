/*
 * Pixel storage and access for Image. A process-wide pixel ceiling is held in an atomic, and each
 * thread has a stack of SizeCheck rules linked through outer_. PixelStore is calloc-backed and
 * deep-copies. Create and Destroy set or reset every geometry field together. Pixel accessors
 * count row y from the bottom and check bounds and depth: outside them they return 0 or black, or
 * write nothing. Palette writes invalidate the one-entry nearest-colour cache.
 */
#include "imaging/image.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Relaxed ordering is enough because only the value itself is read; nothing else is published with
// it.
std::atomic<uint64_t> pixel_limit{Image::kMaxPixels};
// The innermost SizeCheck alive on this thread, or null.
thread_local const Image::SizeCheck* size_check = nullptr;

}  // namespace

uint64_t Image::GetPixelLimit() { return pixel_limit.load(std::memory_order_relaxed); }

// Zero becomes 1, so the ceiling is always at least 1.
void Image::SetPixelLimit(uint64_t pixels) { pixel_limit.store(pixels ? pixels : 1, std::memory_order_relaxed); }

std::string Image::TooLargeText() {
  const uint64_t limit = GetPixelLimit();
  const std::string amount =
      std::has_single_bit(limit) ? "2^" + std::to_string(std::countr_zero(limit)) : std::to_string(limit);
  return "image too large (more than " + amount + " pixels)";
}

// Pushes onto this thread's chain; the destructor pops by restoring outer_, which holds only when
// checks end in reverse order of creation, as scoped objects do.
Image::SizeCheck::SizeCheck(Rule rule) : rule_(std::move(rule)), outer_(size_check) { size_check = this; }

Image::SizeCheck::~SizeCheck() { size_check = outer_; }

std::string Image::SizeCheck::Refusal(uint32_t width, uint32_t height, int bpp) {
  // Only the innermost rule is asked; outer ones are not consulted.
  return size_check ? size_check->rule_(width, height, bpp) : std::string();
}

void Image::PixelStore::Free::operator()(uint8_t* block) const { std::free(block); }

Image::PixelStore::PixelStore(const PixelStore& other) {
  // An empty source gives an empty copy without allocating.
  if (other.empty()) return;
  // A constructor cannot return false, so short memory throws instead.
  if (!assign_zeros(other.size_)) throw std::bad_alloc();
  std::memcpy(data_.get(), other.data_.get(), size_);
}

Image::PixelStore& Image::PixelStore::operator=(const PixelStore& other) {
  // The copy is built before this store is replaced, so a throw leaves it unchanged.
  if (this != &other) *this = PixelStore(other);
  return *this;
}

bool Image::PixelStore::assign_zeros(size_t size) {
  // The old block is freed first, so a failed allocation leaves the store empty.
  clear();
  // Size 0 succeeds with an empty store.
  if (size == 0) return true;
  data_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!data_) return false;
  size_ = size;
  return true;
}

void Image::PixelStore::clear() {
  data_.reset();
  size_ = 0;
}

bool Image::Create(uint32_t width, uint32_t height, int bpp) {
  Destroy();
  // Destroy comes first, so every refusal below leaves an empty image.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
    last_error_ = "unsupported bits per pixel";
    return false;
  }
  if (width == 0 || height == 0) {
    last_error_ = "image has no pixels";
    return false;
  }
  if (uint64_t{width} * height > GetPixelLimit()) {
    last_error_ = TooLargeText();
    return false;
  }
  // Rows round up to 4 bytes: width 5 at 4 bits is 20 bits, so 4 bytes; width 10 at 24 bits is 240
  // bits, so 32 bytes.
  const size_t stride = ((size_t{width} * bpp + 31) / 32) * 4;
  try {
    if (!bits_.assign_zeros(stride * height)) throw std::bad_alloc();
    // Black entries, 2^bpp of them; a throw here is caught below like the pixel failure.
    palette_.assign(bpp == 24 ? 0 : (size_t{1} << bpp), RGBQuad{});
  } catch (const std::bad_alloc&) {
    Destroy();
    last_error_ = "out of memory";
    return false;
  }
  // Geometry is stored only after both allocations succeed.
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  stride_ = stride;
  nearest_cache_ = {};
  return true;
}

bool Image::CreateAlpha() {
  // On an image without pixels the size is 0, so this returns true and adds no plane.
  if (!alpha_.assign_zeros(size_t{width_} * height_)) {
    last_error_ = "out of memory";
    return false;
  }
  return true;
}

void Image::Destroy() {
  bits_.clear();
  alpha_.clear();
  // transparency_, last_error_, progress and escape are left as they were.
  transparent_index_ = -1;
  scaled_samples_ = false;
  palette_.clear();
  width_ = height_ = 0;
  bpp_ = 0;
  type_ = kTypeUnknown;
  stride_ = 0;
  nearest_cache_ = {};
}

RGBQuad Image::GetPaletteColor(uint32_t index) const {
  // An index beyond the palette reads black.
  return index < palette_.size() ? palette_[index] : RGBQuad{};
}

void Image::SetPaletteColor(uint32_t index, RGBQuad color) {
  if (index < palette_.size()) palette_[index] = color;
  // The cache is invalidated even when the index was out of range.
  nearest_cache_.valid = false;
}

void Image::SetGrayPalette() {
  for (size_t i = 0; i < palette_.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    palette_[i] = RGBQuad{v, v, v, 0};
  }
  nearest_cache_.valid = false;
}

bool Image::IsGrayScale() const {
  if (!IsValid() || bpp_ != 8 || palette_.size() != 256) return false;
  for (size_t i = 0; i < 256; ++i) {
    const RGBQuad& c = palette_[i];
    if (c.blue != i || c.green != i || c.red != i) return false;
  }
  return true;
}

uint8_t Image::GetPixelIndex(int32_t x, int32_t y) const {
  // True-colour images and coordinates outside the image read 0.
  if (!IsValid() || bpp_ == 24 || !in_bounds(x, y)) return 0;
  const uint8_t* row = GetBits(static_cast<uint32_t>(y));
  switch (bpp_) {
    case 8:
      return row[x];
    case 4: {
      // The even x is in the high nibble: byte 0x3A gives 3 at x=0 and 0xA at x=1.
      const uint8_t byte = row[x >> 1];
      return (x & 1) ? (byte & 0x0f) : (byte >> 4);
    }
    default:
      // The leftmost pixel is bit 7, so x=10 reads bit 5 of byte 1.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

void Image::SetPixelIndex(int32_t x, int32_t y, uint8_t index) {
  if (!IsValid() || bpp_ == 24 || !in_bounds(x, y)) return;
  uint8_t* row = GetBits(static_cast<uint32_t>(y));
  switch (bpp_) {
    case 8:
      row[x] = index;
      return;
    case 4: {
      uint8_t& byte = row[x >> 1];
      // Only the pixel's nibble changes; the neighbour's is kept.
      byte = (x & 1) ? static_cast<uint8_t>((byte & 0xf0) | (index & 0x0f))
                     : static_cast<uint8_t>((byte & 0x0f) | (index << 4));
      return;
    }
    default: {
      uint8_t& byte = row[x >> 3];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      // Only the index's lowest bit is stored.
      byte = (index & 1) ? (byte | mask) : (byte & ~mask);
    }
  }
}

RGBQuad Image::GetPixelColor(int32_t x, int32_t y) const {
  if (!IsValid() || !in_bounds(x, y)) return RGBQuad{};
  if (bpp_ != 24) return GetPaletteColor(GetPixelIndex(x, y));
  const uint8_t* p = GetBits(static_cast<uint32_t>(y)) + 3 * static_cast<size_t>(x);
  // Samples are stored blue, green, red, and reserved reads 0.
  return RGBQuad{p[0], p[1], p[2], 0};
}

void Image::SetPixelColor(int32_t x, int32_t y, RGBQuad color) {
  if (!IsValid() || bpp_ != 24 || !in_bounds(x, y)) return;
  uint8_t* p = GetBits(static_cast<uint32_t>(y)) + 3 * static_cast<size_t>(x);
  p[0] = color.blue;
  p[1] = color.green;
  p[2] = color.red;
}
