// What a raster read reports: its result code and, for a malformed file, a
// message that nothing displays but a caller may.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kReadComplete = 0;
inline constexpr int kReadEndedEarly = 1;  // the rows reached are handed back
inline constexpr int kReadOutOfMemory = -1;
inline constexpr int kReadMalformed = -2;
inline constexpr int kReadNothing = -3;        // only white space and comments
inline constexpr int kReadUnknownFormat = -4;  // no known magic
inline constexpr int kReadTooLarge = -5;       // more pixels than the ceiling

// The most pixels a raster may declare. The hand-off rasters the converter
// writes come from images within the image kit's own ceiling, which the
// front ends pass on here; a raster from elsewhere that declares more gets
// no memory at all. At least 1.
inline constexpr std::uint64_t kDefaultRasterPixelLimit = std::uint64_t{1} << 28;
std::uint64_t raster_pixel_limit();
void set_raster_pixel_limit(std::uint64_t pixels);
// Whether a raster of w x h pixels lies within the ceiling.
bool raster_within_limit(std::int64_t w, std::int64_t h);

// The message of the last malformed read, empty for none. A BMP read clears
// it when it starts; a PNM read only sets it.
extern std::string last_read_error;

// Why a read handed back no complete raster, for the front ends: the
// malformed file's message, or a text for the other codes; empty for 0.
std::string read_failure_text(int code);
