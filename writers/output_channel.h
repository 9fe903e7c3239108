// The byte sinks of the PostScript-family writers. Both take the stream, a
// filter flag, the bytes and their length, and return the number of
// characters they wrote to the stream.
#pragma once

#include <cstdio>

using OutputChannel = int (*)(FILE* stream, int filter, const char* bytes, int length);

// Writes the bytes unchanged, whatever the flag; returns `length`, so a
// caller can keep exact byte offsets.
int plain_write(FILE* stream, int filter, const char* bytes, int length);

// Flag not 0: page body, LZW-compressed and written as ASCII85 inside a
// compressed section, which the first such write opens (with flag 1, after
// the line that starts the decoding filters). Flag 0: clear text, written
// unchanged after closing an open section; empty clear text only closes it.
// If the compressor cannot get memory, the process ends with status 2 after
// a message on stderr.
int filtered_write(FILE* stream, int filter, const char* bytes, int length);

// Forgets a section that a failed document left open, without writing
// anything, so that the next document does not begin with its end.
void discard_filtered_section();
