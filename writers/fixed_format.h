// printf's "%f" and "%.Nf" (correctly rounded) for the writers' hot loops:
// the same text, without printf's parsing and locale lookups.
#pragma once

#include <cstddef>

// The most decimals format_fixed writes, and the longest text of one value
// (the largest double has 309 integer digits) with them and with six.
inline constexpr int kFixedMaxDecimals = 20;
inline constexpr size_t kFixedMaxLength = 311 + kFixedMaxDecimals;
inline constexpr size_t kFixed6MaxLength = kFixedMaxLength;

// Writes `value` as "%f" would into `out` (room for kFixed6MaxLength
// characters, no terminating zero) and returns the end of the text.
char* format_fixed6(double value, char* out);

// Writes `value` as "%.Nf" would, N = `decimals` (0 to kFixedMaxDecimals),
// into `out` (room for kFixedMaxLength characters, no terminating zero) and
// returns the end of the text.
char* format_fixed(double value, int decimals, char* out);
