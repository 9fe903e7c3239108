// printf's "%f" (six decimals, correctly rounded) for the writers' hot
// loops: the same text, without printf's parsing and locale lookups.
#pragma once

#include <cstddef>

// Longest text of one value: the largest double has 309 integer digits.
inline constexpr size_t kFixed6MaxLength = 330;

// Writes `value` as "%f" would into `out` (room for kFixed6MaxLength
// characters, no terminating zero) and returns the end of the text.
char* format_fixed6(double value, char* out);
