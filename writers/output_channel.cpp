/*
 * Implements the byte sinks of the PostScript-family writers; plain_write passes bytes straight
 * through, while filtered_write keeps one global section state. A write with a non-zero flag opens
 * a compressed section if none is open, then feeds the bytes through an LZW encoder whose output,
 * in blocks of up to 1000 bytes, goes through an ASCII85 encoder to the stream. A flag-0 write
 * first flushes and closes any open section, then writes its bytes unchanged.
 * discard_filtered_section drops the state without output.
 */
#include "writers/output_channel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "writers/ascii85_encoder.h"
#include "writers/lzw_encoder.h"

namespace {

// An encoder call that fills the whole block may hold more output, so the loops below run again
// until a call returns fewer bytes.
constexpr size_t kBlockSize = 1000;
constexpr char kFilterLine[] = "currentfile /ASCII85Decode filter /LZWDecode filter cvx exec\n";

// section_open is 1 exactly while encoder holds a live LZW encoder for the current section.
struct FilteredWriteState {
  int section_open = 0;
  std::unique_ptr<LzwEncoder> encoder;
  Ascii85Encoder ascii85;
};

// Shared by every stream, so only one compressed section can be open at a time.
FilteredWriteState filtered_state;

// The compressor fails only when it cannot get memory.
[[noreturn]] void fail(const char* message_format) {
  std::fprintf(stderr, message_format, std::strerror(ENOMEM));
  std::exit(2);
}

int open_section(FILE* stream, int filter) {
  int written = 0;
  if (filter == 1) {
    std::fputs(kFilterLine, stream);
    // sizeof counts the terminating null, so one is taken off to count only the line's characters.
    written = static_cast<int>(sizeof kFilterLine) - 1;
  }
  try {
    filtered_state.encoder = std::make_unique<LzwEncoder>();
  } catch (const std::bad_alloc&) {
    fail("lzw_init: %s\n");
  }
  filtered_state.ascii85.start();
  // With a flag other than 0 or 1 the section opens without the filter line.
  filtered_state.section_open = 1;
  return written;
}

// The whole input goes to the encoder in one call; later calls pass the same input and rely on the
// encoder to hand out only the output it has left.
int compress_body(FILE* stream, const char* bytes, int length) {
  const unsigned char* input = reinterpret_cast<const unsigned char*>(bytes);
  size_t remaining = static_cast<size_t>(length);
  unsigned char block[kBlockSize];
  int written = 0;
  size_t produced;
  do {
    try {
      produced = filtered_state.encoder->compress(input, remaining, block, kBlockSize);
    } catch (const std::bad_alloc&) {
      fail("lzw_compress: %s\n");
    }
    written += filtered_state.ascii85.put(stream, block, produced);
  } while (produced == kBlockSize);
  return written;
}

int close_section(FILE* stream) {
  unsigned char block[kBlockSize];
  int written = 0;
  size_t produced;
  do {
    produced = filtered_state.encoder->finish(block, kBlockSize);
    written += filtered_state.ascii85.put(stream, block, produced);
  } while (produced == kBlockSize);
  // Ends the ASCII85 text, so the reader's decode filter sees the end of the data.
  written += filtered_state.ascii85.finish(stream);
  filtered_state.encoder.reset();
  filtered_state.section_open = 0;
  return written;
}

}  // namespace

int plain_write(FILE* stream, int, const char* bytes, int length) {
  std::fwrite(bytes, 1, static_cast<size_t>(length), stream);
  return length;
}

int filtered_write(FILE* stream, int filter, const char* bytes, int length) {
  int written = 0;
  if (filter != 0) {
    if (!filtered_state.section_open) written += open_section(stream, filter);
    return written + compress_body(stream, bytes, length);
  }
  if (filtered_state.section_open) written += close_section(stream);
  std::fwrite(bytes, 1, static_cast<size_t>(length), stream);
  return written + length;
}

void discard_filtered_section() {
  filtered_state.encoder.reset();
  filtered_state.section_open = 0;
}
