/*
 * Keeps the process-wide pixel ceiling and turns read result codes into the messages the front
 * ends show.
 */
#include "trace/read_status.h"

#include <atomic>
#include <bit>

std::string last_read_error;

namespace {

std::atomic<std::uint64_t> pixel_limit{kDefaultRasterPixelLimit};

std::string too_large_text() {
  const std::uint64_t limit = raster_pixel_limit();
  // A power of two prints as an exponent, so the default 1 << 28 reads "2^28"; any other limit
  // prints in full digits.
  const std::string amount =
      std::has_single_bit(limit) ? "2^" + std::to_string(std::countr_zero(limit)) : std::to_string(limit);
  return "raster too large (more than " + amount + " pixels)";
}

}  // namespace

std::uint64_t raster_pixel_limit() { return pixel_limit.load(std::memory_order_relaxed); }

void set_raster_pixel_limit(std::uint64_t pixels) {
  // Zero becomes 1, keeping the ceiling at least 1.
  pixel_limit.store(pixels ? pixels : 1, std::memory_order_relaxed);
}

bool raster_within_limit(std::int64_t w, std::int64_t h) {
  // Negative sizes are rejected before the cast, which would turn them into huge unsigned values.
  // The product is taken in 64 bits, so 65536 x 65536 = 2^32 does not overflow.
  return w >= 0 && h >= 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) <= raster_pixel_limit();
}

std::string read_failure_text(int code) {
  switch (code) {
    case kReadEndedEarly:
      return "the raster data ends early";
    case kReadOutOfMemory:
      return "out of memory while reading the raster";
    case kReadMalformed:
      return last_read_error.empty() ? "invalid raster file" : last_read_error;
    case kReadNothing:
      return "no raster found";
    case kReadUnknownFormat:
      return "unknown raster format";
    case kReadTooLarge:
      return too_large_text();
    // kReadComplete and any unlisted code give empty text.
    default:
      return {};
  }
}
