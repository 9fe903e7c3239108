// What a raster read reports: its result code and, for a malformed file, a
// message that nothing displays but a caller may.
#pragma once

#include <string>

inline constexpr int kReadComplete = 0;
inline constexpr int kReadEndedEarly = 1;  // the rows reached are handed back
inline constexpr int kReadOutOfMemory = -1;
inline constexpr int kReadMalformed = -2;
inline constexpr int kReadNothing = -3;        // only white space and comments
inline constexpr int kReadUnknownFormat = -4;  // no known magic

// The message of the last malformed read, empty for none. A BMP read clears
// it when it starts; a PNM read only sets it.
extern std::string last_read_error;

// Why a read handed back no complete raster, for the front ends: the
// malformed file's message, or a text for the other codes; empty for 0.
std::string read_failure_text(int code);
