// Checks a TIFF directory's pixel data against the file that holds it, before
// anything is allocated for the pixels. Private to the image kit.
//
// The strip or tile tags are read from the file itself, because libtiff pads
// a tag that is too short with zeros, trims one that is too long and
// estimates a missing or implausible byte count: pixels would then be made of
// the file's header or of bytes no strip declares. A sound directory gives one
// offset and one byte count per strip or tile, each piece lies in the file
// apart from the header, the directory and every other piece, uncompressed
// data is all there, and no buffer the decoder takes (a row, a tile's rows,
// a band of rows) nor a compressed image as a whole needs more bytes than its
// data can decode to.
#pragma once

#include <cstdio>
#include <string>

#include <tiffio.h>

namespace imaging {

// Empty when the current directory's data is sound; otherwise the message
// the decoder reports: "damaged TIFF: ..." naming the tag at fault, the
// truncated-data message, or how many pixels the data holds.
std::string check_tiff_data(TIFF* tiff, FILE* file);

}  // namespace imaging
