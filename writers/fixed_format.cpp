#include "writers/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Values below this (in units of the last decimal: about 8589 with six
// decimals) are scaled with an error far below the margin kept from a
// rounding tie.
constexpr double kFastLimit = 8589934592.0;
constexpr double kTieMargin = 1e-5;

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of `value` (>= 0) written backwards from `end`, two at a time,
// at least `min_digits` of them.
char* write_digits_backwards(uint64_t value, char* end, int min_digits) {
  char* const last = end;
  while (value >= 100) {
    const auto pair = static_cast<size_t>(value % 100) * 2;
    value /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (value >= 10) {
    *--end = kDigitPairs[value * 2 + 1];
    *--end = kDigitPairs[value * 2];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  while (last - end < min_digits) *--end = '0';
  return end;
}

}  // namespace

char* format_fixed(double value, int decimals, char* out) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                            1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  const double scaled = std::fabs(value * kPowersOfTen[decimals]);
  // Up to 18 decimals the unit of the last one and its count fit 64 bits.
  if (scaled < kFastLimit && decimals <= 18) {
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // Near a tie the scaled product may sit on the wrong side of it; the
    // exact conversion below decides those.
    if (std::fabs(fraction - 0.5) > kTieMargin) {
      const auto units = static_cast<uint64_t>(fraction > 0.5 ? whole + 1 : whole);
      const auto one = static_cast<uint64_t>(kPowersOfTen[decimals]);
      char digits[48];
      char* const end = digits + sizeof digits;
      char* start = end;
      if (decimals > 0) {
        start = write_digits_backwards(units % one, end, decimals);
        *--start = '.';
      }
      start = write_digits_backwards(units / one, start, 1);
      // printf keeps the sign of a negative value that rounds to zero.
      if (std::signbit(value)) *--start = '-';
      char* at = out;
      for (const char* c = start; c != end; ++c) *at++ = *c;
      return at;
    }
  }
  const std::to_chars_result result =
      std::to_chars(out, out + kFixedMaxLength, value, std::chars_format::fixed, decimals);
  if (result.ec == std::errc()) return result.ptr;
  const int length = std::snprintf(out, kFixedMaxLength, "%.*f", decimals, value);
  return out + (length < 0 ? 0 : length);
}

char* format_fixed6(double value, char* out) { return format_fixed(value, 6, out); }
