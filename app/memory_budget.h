// The memory a conversion may take and the memory it will need: a budget
// from the machine or the user, an estimate of a conversion's peak from its
// pixels, the depth its image decodes to, and its colour mode and layer
// style, and a gate that refuses a decode the budget cannot afford before
// its pixels are allocated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/conversion.h"
#include "imaging/image.h"

// Half of the machine's physical memory, at most kMemoryBudgetCap (4G when
// the machine does not tell).
inline constexpr uint64_t kMemoryBudgetCap = uint64_t{16} << 30;
uint64_t default_memory_budget();

// The peak a conversion of `pixels` pixels is expected to reach, in bytes,
// for an image decoded at `decoded_bpp` bits per pixel. Pages are decoded,
// prepared and traced one at a time, so a page's peak is the conversion's.
uint64_t estimated_peak(uint64_t pixels, int decoded_bpp, int color_mode, LayerStyle layers,
                        TraceStyle trace = TraceStyle::kOutline);

// A size as the converter reads it: a whole or decimal number with K, M, G
// or T for powers of 1024 ("512M", "1.5G"), at least 1M. False for anything
// else.
bool parse_memory_size(std::string_view text, uint64_t* bytes);
inline constexpr const char* kMemorySizeForms =
    "a size of at least 1M, in bytes or with K, M, G or T for powers of 1024, such as 512M or 2G";

// A size in the converter's notation, rounded up: "4.6G", "700M".
std::string memory_size_text(uint64_t bytes);

// Refuses, on this thread and for as long as it lives, the decode of an
// image whose conversion would need more than `budget` bytes: "needs about
// 4.6G of memory (16384 x 16384 pixels, -c 256), more than the 2G allowed;
// --max-memory 5G allows it".
class MemoryGate {
 public:
  MemoryGate(uint64_t budget, int color_mode, LayerStyle layers, TraceStyle trace);

 private:
  Image::SizeCheck check_;
};
