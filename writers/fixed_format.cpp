#include "writers/fixed_format.h"

#include <charconv>
#include <cstdio>

char* format_fixed6(double value, char* out) {
  const std::to_chars_result result = std::to_chars(out, out + kFixed6MaxLength, value, std::chars_format::fixed, 6);
  if (result.ec == std::errc()) return result.ptr;
  const int length = std::snprintf(out, kFixed6MaxLength, "%f", value);
  return out + (length < 0 ? 0 : length);
}
