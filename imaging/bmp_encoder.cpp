// BMP encoder: the uncompressed layout the tracing side reads back, a
// 54-byte header, the palette, then the rows bottom first as the image
// stores them.
#include <cerrno>
#include <cstring>
#include <vector>

#include "imaging/codec.h"
#include "imaging/image.h"

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  // BMP is little-endian, so the low half is written first.
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

}  // namespace

bool Image::Encode(FILE* out) const {
  if (!IsValid()) {
    last_error_ = "no image to save";
    return false;
  }
  const auto colors = static_cast<uint32_t>(palette_.size());
  // Each row is written as stride_ bytes, so this size counts the rows exactly as they are stored.
  const auto data_size = static_cast<uint32_t>(stride_ * height_);
  // 54 is the 14-byte file header plus the 40-byte info header. Each palette entry adds 4 bytes,
  // so 256 colours put the pixel data at 1078.
  const uint32_t data_offset = 54 + 4 * colors;
  std::vector<uint8_t> head;
  head.reserve(data_offset);
  head.push_back('B');
  head.push_back('M');
  put32(head, data_offset + data_size);
  put32(head, 0);
  put32(head, data_offset);
  put32(head, 40);
  put32(head, width_);
  // A positive height tells readers the rows are stored bottom row first.
  put32(head, height_);
  put16(head, 1);
  put16(head, static_cast<uint32_t>(bpp_));
  put32(head, 0);  // no compression
  put32(head, data_size);
  put32(head, 0);  // resolution unknown
  put32(head, 0);
  put32(head, colors);
  put32(head, 0);  // all colours important
  for (size_t i = 0; i < palette_.size(); ++i) {
    const RGBQuad& entry = palette_[i];
    // The transparent index is marked in the fourth byte of its entry, which is otherwise left 0.
    const uint8_t fourth = static_cast<int>(i) == transparent_index_ ? 255 : 0;
    head.insert(head.end(), {entry.blue, entry.green, entry.red, fourth});
  }
  bool written = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  // The loop stops at the first short write, so errno still describes that failure.
  for (uint32_t y = 0; written && y < height_; ++y) {
    written = std::fwrite(GetBits(y), 1, stride_, out) == stride_;
  }
  // fflush brings out errors still held in stdio's buffer, such as a full disk, so they are
  // reported here.
  if (!written || std::fflush(out) != 0) {
    last_error_ = std::string("cannot write image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool Image::Save(const std::string& path) const {
  if (!IsValid()) {
    last_error_ = "no image to save";
    return false;
  }
  imaging::FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    last_error_ = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!Encode(file.get())) return false;
  // release hands the FILE to fclose, so FilePtr does not close it a second time. fclose's result
  // catches a failed final write.
  if (std::fclose(file.release()) != 0) {
    last_error_ = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
