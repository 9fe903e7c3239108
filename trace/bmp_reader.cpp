#include "trace/bmp_reader.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "trace/index_plane.h"
#include "trace/read_status.h"
#include "trace/stream_bytes.h"

namespace {

constexpr int kBytesPerWord = kWordBits / 8;
constexpr const char* kInvalidBmp = "invalid bmp file";

struct BmpHeader {
  std::uint32_t file_size = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t header_size = 0;
  int width = 0;
  int height = 0;
  bool top_down = false;
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t colors_used = 0;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

// Indexes of data of 8 bits or fewer never exceed 255, so 256 slots answer
// every lookup whatever number of entries the header declares: a forged
// count costs reading, not memory.
struct Palette {
  static constexpr int kSlots = 256;
  std::uint32_t colors_used = 0;
  int stored = 0;
  std::array<bool, kSlots> black{};
  std::array<std::uint32_t, kSlots> raw{};
  int sum0 = 0;
  // With a single entry, the missing entry 1 counts as white, as pixel
  // indexes beyond the palette do elsewhere.
  int sum1 = 3 * 255;
  // The first entry whose fourth byte is 255, or -1.
  int transparent = -1;

  bool is_black(std::uint32_t index) const {
    return index < colors_used && index < static_cast<std::uint32_t>(stored) && black[index];
  }
};

// Which pixels the uncompressed palette path selects.
struct IndexSelection {
  int index;
  int* layer_color;
};

int channel_sum(std::uint32_t bgr) { return (bgr & 0xff) + ((bgr >> 8) & 0xff) + ((bgr >> 16) & 0xff); }

// How a pixel-data decoder ended.
struct Decoded {
  int code;     // kReadComplete, kReadEndedEarly or kReadMalformed
  int reached;  // rows reached when the stream ended early
};

class BmpReader {
 public:
  BmpReader(FILE* stream, double black_level, const IndexSelection* selection, IndexPlane* plane = nullptr)
      : in_{stream}, black_bound_(black_level * 3 * 255), selection_(selection), plane_(plane) {}

  int read(BitmapPtr* bitmap) {
    last_read_error.clear();
    const int code = read_image(bitmap);
    if (code == kReadMalformed) last_read_error = message_ ? message_ : kInvalidBmp;
    return code;
  }

 private:
  bool le(int n, std::uint32_t* value) { return read_le(in_, n, value) == 0; }

  bool skip(int n) {
    std::uint32_t ignored;
    for (; n > 0; n -= 4) {
      if (!le(n < 4 ? n : 4, &ignored)) return false;
    }
    return true;
  }

  bool read_header_fields() {
    std::uint32_t v;
    if (!le(4, &header_.file_size) || !skip(4) || !le(4, &header_.data_offset) || !le(4, &header_.header_size))
      return false;
    if (header_.header_size == 12) {
      if (!le(2, &v)) return false;
      header_.width = static_cast<int>(v);
      if (!le(2, &v)) return false;
      header_.height = static_cast<int>(v);
      return le(2, &header_.planes) && le(2, &header_.bits);
    }
    if (!known_long_header()) return true;
    if (!le(4, &v)) return false;
    header_.width = static_cast<int>(v);
    if (!le(4, &v)) return false;
    header_.height = static_cast<int>(v);
    if (!le(2, &header_.planes) || !le(2, &header_.bits) || !le(4, &header_.compression) || !skip(12) ||
        !le(4, &header_.colors_used) || !skip(4))
      return false;
    if (header_.header_size < 108) return true;
    return le(4, &header_.red_mask) && le(4, &header_.green_mask) && le(4, &header_.blue_mask) && skip(4);
  }

  bool known_long_header() const {
    const std::uint32_t size = header_.header_size;
    return size == 40 || size == 64 || size == 108 || size == 124;
  }

  // The header checks, in the order that decides which message a file gets.
  bool header_is_valid() {
    if (header_.header_size != 12 && !known_long_header()) return false;
    if (header_.header_size != 12) {
      if (header_.width < 0) return false;
      if (header_.height < 0) {
        if (header_.height == INT32_MIN) return false;
        header_.height = -header_.height;
        header_.top_down = true;
      }
      if (header_.compression == 3 && header_.header_size < 108) return false;
      if (header_.compression > 3) return false;
    }
    if (header_.bits > 32) return false;
    if (skip_to(in_, 14 + static_cast<std::int64_t>(header_.header_size)) != 0) return false;
    if (header_.planes != 1) {
      message_ = "cannot handle bmp planes";
      return false;
    }
    return true;
  }

  bool read_palette() {
    if (header_.bits > 8) return true;
    palette_.colors_used = header_.colors_used == 0 ? 1u << header_.bits : header_.colors_used;
    const int entry_bytes = header_.header_size == 12 ? 3 : 4;
    for (std::uint32_t i = 0; i < palette_.colors_used; ++i) {
      std::uint32_t entry;
      if (!le(entry_bytes, &entry)) return false;
      if (i >= Palette::kSlots) continue;
      const int sum = channel_sum(entry);
      palette_.raw[i] = entry;
      palette_.black[i] = sum <= black_bound_;
      palette_.stored = static_cast<int>(i) + 1;
      if (entry_bytes == 4 && entry >> 24 == 0xff && palette_.transparent < 0) {
        palette_.transparent = static_cast<int>(i);
      }
      if (i == 0) palette_.sum0 = sum;
      if (i == 1) palette_.sum1 = sum;
    }
    return true;
  }

  int read_image(BitmapPtr* bitmap) {
    if (!read_header_fields()) return kReadMalformed;
    if (!header_is_valid()) return kReadMalformed;
    if (!read_palette()) return kReadMalformed;
    if (header_.header_size != 12 && skip_to(in_, header_.data_offset) != 0) return kReadMalformed;
    // Uncompressed rows beyond what the rest of a file can hold get no
    // memory; run-length data may cover any number of rows.
    if (!raster_within_limit(header_.width, header_.height)) return kReadTooLarge;
    const std::uint32_t key = header_.compression * 256 + header_.bits;
    const bool run_length = key == 264 || key == 516;
    const std::int64_t row_bytes = (std::int64_t{header_.width} * header_.bits + 31) / 32 * 4;
    BitmapPtr b = new_bitmap_rows(header_.width, header_.height,
                                  run_length ? -1 : rows_left_in_stream(in_.stream, row_bytes));
    if (!b) return kReadOutOfMemory;
    // The index plane is read where a bitmap of the image could be had, so
    // both ways of reading refuse the same images.
    if (plane_ && header_.compression == 0 && header_.bits >= 2 && header_.bits <= 8) {
      b.reset();
      return read_plane();
    }

    const Decoded decoded = decode(*b);
    if (decoded.code == kReadMalformed) return kReadMalformed;
    if (decoded.code == kReadEndedEarly) {
      if (resize_bitmap(b.get(), decoded.reached) != 0) return kReadOutOfMemory;
    } else {
      // The declared size may be short of what was read, or the stream may
      // end before it: either way the image is complete.
      skip_to(in_, header_.file_size);
    }
    if (header_.top_down) flip_bitmap(b.get());
    *bitmap = std::move(b);
    return decoded.code;
  }

  // The palette indexes of an uncompressed image, rows in bitmap order.
  int read_plane() {
    IndexPlane& plane = *plane_;
    const std::int64_t w = header_.width;
    const std::int64_t h = header_.height;
    // The bound of a bitmap record of the same size, so that both ways of
    // reading refuse the same images.
    const std::int64_t words = w > 0 ? (w - 1) / kWordBits + 1 : 0;
    if (h * words * kBytesPerWord > INT32_MAX) {
      errno = ENOMEM;
      return kReadOutOfMemory;
    }
    plane.pixels.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(w * h > 0 ? w * h : 1), 1)));
    if (!plane.pixels) {
      errno = ENOMEM;
      return kReadOutOfMemory;
    }
    plane.width = header_.width;
    plane.height = header_.height;
    if (w >= kRowIndexSetMinWidth) {
      try {
        plane.row_indexes.assign(static_cast<std::size_t>(h), IndexSet{});
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return kReadOutOfMemory;
      }
    }
    plane.counts.fill(0);
    plane.palette = palette_.raw;
    plane.palette_entries = palette_.stored;
    plane.transparent_index = palette_.transparent;
    if (w > 0) {
      for (int r = 0; r < plane.height; ++r) {
        in_.row_bytes = 0;
        if (!read_index_row(plane, header_.top_down ? plane.height - 1 - r : r)) return kReadEndedEarly;
        if (align_row(in_) != 0) return kReadMalformed;
      }
    }
    skip_to(in_, header_.file_size);
    return kReadComplete;
  }

  // The row's bytes are taken in one read and unpacked from there; a tally
  // of the row's byte values then gives its index counts, so the per-pixel
  // work is only the unpacking.
  bool read_index_row(IndexPlane& plane, int y) {
    const int bits = static_cast<int>(header_.bits);
    const int width = plane.width;
    const std::size_t bytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 7) / 8;
    row_buffer_.resize(bytes);
    const std::size_t got = fread_unlocked(row_buffer_.data(), 1, bytes, in_.stream);
    in_.image_position += static_cast<std::int64_t>(got);
    in_.row_bytes += static_cast<std::int64_t>(got);
    if (got != bytes) return false;

    const std::uint8_t* source = row_buffer_.data();
    std::uint8_t* row = plane.pixels.get() + static_cast<std::ptrdiff_t>(y) * width;
    std::array<std::uint32_t, 256> tally{};
    std::array<std::uint32_t, 256> pixels_per_index{};
    if (bits == 8) {
      for (int x = 0; x < width; ++x) {
        row[x] = source[x];
        ++tally[source[x]];
      }
      pixels_per_index = tally;
    } else if (bits == 4) {
      const int pairs = width / 2;
      for (int i = 0; i < pairs; ++i) {
        const std::uint8_t byte = source[i];
        row[2 * i] = byte >> 4;
        row[2 * i + 1] = byte & 15;
        ++tally[byte];
      }
      for (unsigned byte = 0; byte < 256; ++byte) {
        pixels_per_index[byte >> 4] += tally[byte];
        pixels_per_index[byte & 15] += tally[byte];
      }
      if (width % 2 != 0) {
        row[width - 1] = source[pairs] >> 4;
        ++pixels_per_index[source[pairs] >> 4];
      }
    } else {
      std::uint32_t accumulator = 0;
      int pending = 0;
      for (int x = 0; x < width; ++x) {
        if (pending < bits) {
          accumulator |= std::uint32_t{*source++} << (24 - pending);
          pending += 8;
        }
        pending -= bits;
        const std::uint32_t index = accumulator >> (32 - bits);
        accumulator <<= bits;
        row[x] = static_cast<std::uint8_t>(index);
        ++pixels_per_index[index];
      }
    }
    IndexSet* present = plane.row_indexes.empty() ? nullptr : &plane.row_indexes[static_cast<std::size_t>(y)];
    for (unsigned index = 0; index < 256; ++index) {
      if (pixels_per_index[index] == 0) continue;
      if (present) present->add(index);
      plane.counts[index] += pixels_per_index[index];
    }
    return true;
  }

  Decoded decode(const potrace_bitmap_t& b) {
    const std::uint32_t key = header_.compression * 256 + header_.bits;
    switch (key) {
      case 1:
        return read_rows(b, [&](int y) { return read_one_bit_row(b, y); });
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8:
        return read_rows(b, [&](int y) { return read_palette_row(b, y); });
      case 16:
        message_ = "cannot handle bmp 16-bit coding";
        return {kReadMalformed, 0};
      case 24:
      case 32:
        return read_rows(b, [&](int y) { return read_true_colour_row(b, y); });
      case 264:
        return read_run_lengths(b, false);
      case 516:
        return read_run_lengths(b, true);
      case 800:
        if (!header_.red_mask || !header_.green_mask || !header_.blue_mask) return {kReadMalformed, 0};
        return read_rows(b, [&](int y) { return read_masked_row(b, y); });
      default:
        return {kReadMalformed, 0};
    }
  }

  // Uncompressed rows in file order into rows 0, 1, 2, ... of the block,
  // each padded to a multiple of 4 bytes.
  template <class ReadRow>
  Decoded read_rows(const potrace_bitmap_t& b, ReadRow read_row) {
    // Rows of width 0 hold no bytes, however many there are.
    if (b.w == 0) return {kReadComplete, b.h};
    // The block may hold fewer rows than declared when the file cannot hold
    // more: the stream ends in the first row it has no room for.
    for (int y = 0; y < header_.height; ++y) {
      in_.row_bytes = 0;
      if (y >= b.h || !read_row(y)) return {kReadEndedEarly, y + 1};
      if (align_row(in_) != 0) return {kReadMalformed, 0};
    }
    return {kReadComplete, b.h};
  }

  // Whole bytes go into the words, so a row's last bits past the width land
  // in spare bits. The darker of entries 0 and 1 is black; on a tie 1 is.
  bool read_one_bit_row(const potrace_bitmap_t& b, int y) {
    const std::uint32_t mask = palette_.sum0 < palette_.sum1 ? 0xff : 0;
    potrace_word* row = bitmap_row(b, y);
    const int row_bytes = (b.w - 1) / 8 + 1;
    for (int k = 0; k < row_bytes; ++k) {
      std::uint32_t byte;
      if (!le(1, &byte)) return false;
      row[k / kBytesPerWord] |= static_cast<potrace_word>(byte ^ mask) << (kWordBits - 8 - 8 * (k % kBytesPerWord));
    }
    return true;
  }

  // Pixels of 2 to 8 bits packed from the most significant bit, across byte
  // boundaries for depths that do not divide 8.
  bool read_palette_row(const potrace_bitmap_t& b, int y) {
    const int bits = static_cast<int>(header_.bits);
    std::uint32_t accumulator = 0;
    int pending = 0;
    for (int x = 0; x < b.w; ++x) {
      if (pending < bits) {
        std::uint32_t byte;
        if (!le(1, &byte)) return false;
        accumulator |= byte << (24 - pending);
        pending += 8;
      }
      pending -= bits;
      const std::uint32_t index = accumulator >> (32 - bits);
      accumulator <<= bits;
      if (selection_) {
        if (index != static_cast<std::uint32_t>(selection_->index)) continue;
        set_bitmap_pixel(b, x, y);
        // An index without a palette entry keeps the colour the caller chose.
        if (selection_->index < palette_.stored) *selection_->layer_color = static_cast<int>(palette_.raw[index]);
        continue;
      }
      if (palette_.is_black(index)) set_bitmap_pixel(b, x, y);
    }
    return true;
  }

  bool read_true_colour_row(const potrace_bitmap_t& b, int y) {
    const int bytes = static_cast<int>(header_.bits / 8);
    for (int x = 0; x < b.w; ++x) {
      std::uint32_t pixel;
      if (!le(bytes, &pixel)) return false;
      if (channel_sum(pixel) <= black_bound_) set_bitmap_pixel(b, x, y);
    }
    return true;
  }

  // Channels are not scaled to 8 bits: wider masks give larger sums.
  bool read_masked_row(const potrace_bitmap_t& b, int y) {
    const int red_shift = lowest_set_bit(header_.red_mask);
    const int green_shift = lowest_set_bit(header_.green_mask);
    const int blue_shift = lowest_set_bit(header_.blue_mask);
    for (int x = 0; x < b.w; ++x) {
      std::uint32_t v;
      if (!le(4, &v)) return false;
      const std::uint32_t sum = ((v & header_.red_mask) >> red_shift) + ((v & header_.green_mask) >> green_shift) +
                                ((v & header_.blue_mask) >> blue_shift);
      if (sum <= black_bound_) set_bitmap_pixel(b, x, y);
    }
    return true;
  }

  // Run-length data of 8 or 4 bits. Positions only grow (deltas are
  // unsigned), so 64-bit counters cannot overflow on any stream, and every
  // write is bounds-checked: deltas and runs may point anywhere.
  Decoded read_run_lengths(const potrace_bitmap_t& b, bool four_bit) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    int reached = 0;
    const auto put = [&](std::uint32_t index) {
      reached = static_cast<int>(y) + 1;
      if (x < 0 || x >= b.w || y < 0 || y >= b.h) return;
      const int px = static_cast<int>(x), py = static_cast<int>(y);
      if (palette_.is_black(index)) {
        set_bitmap_pixel(b, px, py);
      } else {
        clear_bitmap_pixel(b, px, py);
      }
    };
    const auto nibble = [](std::uint32_t byte, std::uint32_t i) { return i % 2 == 0 ? byte >> 4 : byte & 15; };
    for (;;) {
      std::uint32_t n, c;
      if (!le(1, &n) || !le(1, &c)) return {kReadEndedEarly, reached};
      if (n > 0) {
        // An 8-bit run continues on the next line; a 4-bit run stops at the
        // end of its line.
        for (std::uint32_t i = 0; i < n; ++i) {
          if (four_bit) {
            if (x >= b.w || y >= b.h) break;
          } else {
            if (x >= b.w) {
              x = 0;
              ++y;
            }
            if (y >= b.h) break;
          }
          put(four_bit ? nibble(c, i) : c);
          ++x;
        }
        continue;
      }
      if (c == 0) {
        x = 0;
        ++y;
        continue;
      }
      if (c == 1) return {kReadComplete, b.h};
      if (c == 2) {
        std::uint32_t dx, dy;
        if (!le(1, &dx) || !le(1, &dy)) return {kReadEndedEarly, reached};
        x += dx;
        y += dy;
        continue;
      }
      // Absolute run of c pixels; a run stopped below the image leaves its
      // remaining bytes to be read as commands.
      std::uint32_t byte = 0;
      for (std::uint32_t i = 0; i < c; ++i) {
        if (!four_bit || i % 2 == 0) {
          if (!le(1, &byte)) return {kReadEndedEarly, reached};
        }
        if (x >= b.w) {
          x = 0;
          ++y;
        }
        if (y >= b.h) break;
        put(four_bit ? nibble(byte, i) : byte);
        ++x;
      }
      // Absolute runs are padded to an even number of bytes.
      const bool padded = four_bit ? ((c + 1) & 2) != 0 : (c & 1) != 0;
      std::uint32_t ignored;
      if (padded && !le(1, &ignored)) return {kReadEndedEarly, reached};
    }
  }

  BmpInput in_;
  double black_bound_;
  const IndexSelection* selection_;
  IndexPlane* plane_;
  const char* message_ = nullptr;
  BmpHeader header_;
  Palette palette_;
  std::vector<std::uint8_t> row_buffer_;  // one row's bytes, for the index plane
};

}  // namespace

int read_le(BmpInput& in, int n, std::uint32_t* value) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int c = next_byte(in.stream);
    if (c == EOF) return 1;
    v |= static_cast<std::uint32_t>(c) << (8 * i);
  }
  in.image_position += n;
  in.row_bytes += n;
  *value = v;
  return 0;
}

int align_row(BmpInput& in) {
  const int padding = static_cast<int>((4 - in.row_bytes % 4) % 4);
  for (int i = 0; i < padding; ++i) {
    if (next_byte(in.stream) == EOF) return 1;
  }
  in.image_position += padding;
  in.row_bytes = 0;
  return 0;
}

int skip_to(BmpInput& in, std::int64_t position) {
  while (in.image_position < position) {
    if (next_byte(in.stream) == EOF) return 1;
    ++in.image_position;
    ++in.row_bytes;
  }
  return 0;
}

int lowest_set_bit(std::uint32_t mask) { return std::countr_zero(mask); }

int read_bmp_body(FILE* in, double black_level, BitmapPtr* bitmap) {
  return BmpReader(in, black_level, nullptr).read(bitmap);
}

int read_bmp_body_indexed(FILE* in, double black_level, int index, int* layer_color, BitmapPtr* bitmap) {
  const IndexSelection selection{index, layer_color};
  return BmpReader(in, black_level, &selection).read(bitmap);
}

int read_bmp_index_plane(FILE* in, double black_level, IndexPlane* plane, BitmapPtr* bitmap) {
  const int code = BmpReader(in, black_level, nullptr, plane).read(bitmap);
  if (code != kReadComplete) *plane = IndexPlane{};
  return code;
}
