#include "trace/pnm_reader.h"

#include <climits>
#include <cstdint>
#include <utility>

#include "trace/read_status.h"
#include "trace/stream_bytes.h"

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips a comment up to and including its line feed, or to the end.
void skip_comment(FILE* in) {
  int c;
  do {
    c = next_byte(in);
  } while (c != '\n' && c != EOF);
}

const char* pnm_message(int digit) {
  switch (digit) {
    case '1':
    case '4':
      return "invalid pbm file";
    case '2':
    case '5':
      return "invalid pgm file";
    default:
      return "invalid ppm file";
  }
}

int malformed(int digit) {
  last_read_error = pnm_message(digit);
  return kReadMalformed;
}

// One raw sample of one byte, or two with the most significant first; -1 at
// the end.
int read_raw_sample(FILE* in, bool two_bytes) {
  const int high = next_byte(in);
  if (high == EOF || !two_bytes) return high;
  const int low = next_byte(in);
  return low == EOF ? -1 : high * 256 + low;
}

// Reads the pixels of one row, top row first in the file, into `row`.
// Returns false when the stream ends inside it.
class PnmRowReader {
 public:
  PnmRowReader(FILE* in, const potrace_bitmap_t& bitmap, int digit, int maxval, double black_level)
      : in_(in),
        bitmap_(bitmap),
        digit_(digit),
        two_bytes_(maxval >= 256),
        grey_bound_(black_level * maxval),
        colour_bound_(black_level * 3 * maxval) {}

  bool read(int y) {
    switch (digit_) {
      case '1':
        return read_pixels(y, [this] { return read_bit(in_); }, [](std::int64_t v) { return v == 1; });
      case '2':
        return read_pixels(y, [this] { return read_decimal(in_); },
                           [this](std::int64_t v) { return v <= grey_bound_; });
      case '3':
        return read_pixels(y, [this] { return sum_of_three([this] { return read_decimal(in_); }); },
                           [this](std::int64_t v) { return v <= colour_bound_; });
      case '4':
        return read_packed_bits(y);
      case '5':
        return read_pixels(y, [this] { return read_raw_sample(in_, two_bytes_); },
                           [this](std::int64_t v) { return v <= grey_bound_; });
      default:
        return read_pixels(y, [this] { return sum_of_three([this] { return read_raw_sample(in_, two_bytes_); }); },
                           [this](std::int64_t v) { return v <= colour_bound_; });
    }
  }

 private:
  // Sum of three samples, -1 when the stream ends at any of them.
  template <class Sample>
  static std::int64_t sum_of_three(Sample sample) {
    std::int64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      const int v = sample();
      if (v < 0) return -1;
      sum += v;
    }
    return sum;
  }

  template <class Sample, class IsBlack>
  bool read_pixels(int y, Sample sample, IsBlack is_black) {
    for (int x = 0; x < bitmap_.w; ++x) {
      const std::int64_t v = sample();
      if (v < 0) return false;
      if (is_black(v)) set_bitmap_pixel(bitmap_, x, y);
    }
    return true;
  }

  // Whole file bytes go into the words, so the bits past the width of the
  // row's last byte land in spare bits.
  bool read_packed_bits(int y) {
    constexpr int kBytesPerWord = kWordBits / 8;
    potrace_word* row = bitmap_row(bitmap_, y);
    const int row_bytes = (bitmap_.w - 1) / 8 + 1;
    for (int k = 0; k < row_bytes; ++k) {
      const int c = next_byte(in_);
      if (c == EOF) return false;
      row[k / kBytesPerWord] |= static_cast<potrace_word>(c) << (kWordBits - 8 - 8 * (k % kBytesPerWord));
    }
    return true;
  }

  FILE* in_;
  const potrace_bitmap_t& bitmap_;
  int digit_;
  bool two_bytes_;
  double grey_bound_;
  double colour_bound_;
};

}  // namespace

int read_decimal(FILE* in) {
  int c;
  for (;;) {
    c = next_byte(in);
    if (c == EOF) return -1;
    if (c == '#') {
      skip_comment(in);
      continue;
    }
    if (is_digit(c)) break;
  }
  int value = 0;
  while (is_digit(c)) {
    const int digit = c - '0';
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    c = next_byte(in);
  }
  if (c != EOF) ungetc(c, in);
  return value;
}

int read_bit(FILE* in) {
  for (;;) {
    const int c = next_byte(in);
    if (c == EOF) return -1;
    if (c == '#') {
      skip_comment(in);
      continue;
    }
    if (c == '0' || c == '1') return c - '0';
  }
}

int read_pnm_body(FILE* in, double black_level, int digit, BitmapPtr* bitmap) {
  const int w = read_decimal(in);
  if (w < 0) return malformed(digit);
  const int h = read_decimal(in);
  if (h < 0) return malformed(digit);
  if (!raster_within_limit(w, h)) return kReadTooLarge;
  // Every pixel takes at least a byte in the plain formats and in raw grey
  // and colour maps, an eighth of one in a raw bitmap: rows beyond what the
  // rest of a file can hold get no memory.
  const std::int64_t row_bytes = digit == '4' ? (std::int64_t{w} + 7) / 8 : std::int64_t{w} * (digit == '3' || digit == '6' ? 3 : 1);
  BitmapPtr b = new_bitmap_rows(w, h, rows_left_in_stream(in, row_bytes));
  if (!b) return kReadOutOfMemory;

  int maxval = 1;
  if (digit == '2' || digit == '3' || digit == '5' || digit == '6') {
    maxval = read_decimal(in);
    if (maxval < 1) return malformed(digit);
  }
  // The raw formats end their header with one white-space character.
  if (digit == '4' || digit == '5' || digit == '6') {
    if (next_byte(in) == EOF) return malformed(digit);
  }

  PnmRowReader rows(in, *b, digit, maxval, black_level);
  // Rows of width 0 hold no samples, however many there are.
  for (int y = 0; y < h && w > 0; ++y) {
    if (y < b->h && rows.read(y)) continue;
    if (resize_bitmap(b.get(), y + 1) != 0) return kReadOutOfMemory;
    flip_bitmap(b.get());
    *bitmap = std::move(b);
    return kReadEndedEarly;
  }
  flip_bitmap(b.get());
  *bitmap = std::move(b);
  return kReadComplete;
}
