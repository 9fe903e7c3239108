// ASCII85 text for binary data inside a PostScript file: groups of four
// bytes as five characters from "!" to "u", "z" for a group of zeros, lines
// of 71 characters, "~>" at the end.
#pragma once

#include <cstddef>
#include <cstdio>

class Ascii85Encoder {
 public:
  // Starts a new encoded text: no bytes waiting, column 0.
  void start();
  // Encodes the bytes to `stream`; returns the number of characters written.
  int put(FILE* stream, const unsigned char* bytes, size_t length);
  // Writes the waiting partial group and the end marker "~>\n"; returns the
  // number of characters written.
  int finish(FILE* stream);

 private:
  int put_char(FILE* stream, char c);
  int put_group(FILE* stream, int digits);

  unsigned char group_[4] = {0, 0, 0, 0};
  int group_count_ = 0;
  int column_ = 0;
};
