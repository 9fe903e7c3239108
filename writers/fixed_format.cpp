#include "writers/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Values below this (in millionths, about 8589) are scaled with an error
// far below the margin kept from a rounding tie.
constexpr double kFastLimit = 8589934592.0;
constexpr double kTieMargin = 1e-5;

// The digits of `value` (>= 0) written backwards from `end`.
char* write_digits_backwards(uint64_t value, char* end, int min_digits) {
  int written = 0;
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
    ++written;
  } while (value != 0 || written < min_digits);
  return end;
}

}  // namespace

char* format_fixed6(double value, char* out) {
  const double scaled = std::fabs(value * 1e6);
  if (scaled < kFastLimit) {
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // Near a tie the scaled product may sit on the wrong side of it; the
    // exact conversion below decides those.
    if (std::fabs(fraction - 0.5) > kTieMargin) {
      const auto millionths = static_cast<uint64_t>(fraction > 0.5 ? whole + 1 : whole);
      char digits[32];
      char* const end = digits + sizeof digits;
      char* start = write_digits_backwards(millionths % 1000000, end, 6);
      *--start = '.';
      start = write_digits_backwards(millionths / 1000000, start, 1);
      // printf keeps the sign of a negative value that rounds to zero.
      if (std::signbit(value)) *--start = '-';
      char* at = out;
      for (const char* c = start; c != end; ++c) *at++ = *c;
      return at;
    }
  }
  const std::to_chars_result result = std::to_chars(out, out + kFixed6MaxLength, value, std::chars_format::fixed, 6);
  if (result.ec == std::errc()) return result.ptr;
  const int length = std::snprintf(out, kFixed6MaxLength, "%f", value);
  return out + (length < 0 ? 0 : length);
}
