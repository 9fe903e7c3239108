#include "trace/read_status.h"

std::string last_read_error;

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
    default:
      return {};
  }
}
