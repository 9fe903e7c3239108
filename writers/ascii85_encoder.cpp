#include "writers/ascii85_encoder.h"

#include <cstdint>

namespace {
constexpr int kLastColumn = 70;  // a line break follows the 71st character
}

void Ascii85Encoder::start() {
  group_count_ = 0;
  column_ = 0;
}

// One thread writes the stream, so each character goes out without taking
// the stream's lock.
int Ascii85Encoder::put_char(FILE* stream, char c) {
  putc_unlocked(c, stream);
  if (++column_ <= kLastColumn) return 1;
  putc_unlocked('\n', stream);
  column_ = 0;
  return 2;
}

// Writes the first `digits` base-85 digits of the group, most significant
// first. Only a full group of zeros may be shortened to "z": a partial group
// must keep its digits so that the reader knows how many bytes it holds.
int Ascii85Encoder::put_group(FILE* stream, int digits) {
  const uint32_t n = uint32_t{group_[0]} << 24 | uint32_t{group_[1]} << 16 | uint32_t{group_[2]} << 8 | group_[3];
  if (digits == 5 && n == 0) return put_char(stream, 'z');
  char text[5];
  uint32_t rest = n;
  for (int i = 4; i >= 0; --i) {
    text[i] = static_cast<char>('!' + rest % 85);
    rest /= 85;
  }
  int written = 0;
  for (int i = 0; i < digits; ++i) written += put_char(stream, text[i]);
  return written;
}

int Ascii85Encoder::put(FILE* stream, const unsigned char* bytes, size_t length) {
  int written = 0;
  for (size_t i = 0; i < length; ++i) {
    group_[group_count_++] = bytes[i];
    if (group_count_ < 4) continue;
    written += put_group(stream, 5);
    group_count_ = 0;
  }
  return written;
}

int Ascii85Encoder::finish(FILE* stream) {
  int written = 0;
  if (group_count_ > 0) {
    for (int i = group_count_; i < 4; ++i) group_[i] = 0;
    written += put_group(stream, group_count_ + 1);
    group_count_ = 0;
  }
  std::fputs("~>\n", stream);
  return written + 3;
}
