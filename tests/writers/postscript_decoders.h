// Readers for the compressed sections of PostScript output, written from
// the rules of the ASCII85Decode and LZWDecode filters (default parameters:
// early code-width change, codes of 9 to 12 bits, clear 256, end 257), so
// that the writers' encoders are checked against an independent reader.
#pragma once

#include <optional>
#include <string>

namespace postscript_decoders {

// Decodes ASCII85 text up to and including "~>"; white space is skipped.
// Nothing when the text is malformed ("z" inside a group, a character out
// of range, a final group of one character, no "~>").
std::optional<std::string> ascii85_decode(const std::string& text);

struct LzwDecoded {
  std::string bytes;
  int clear_codes = 0;  // clear codes read, the one that starts the data included
  int largest_code = 0; // largest dictionary code read
};
// Nothing when the data is malformed: a code beyond the dictionary, no
// end-of-data code, or a stream not starting with a clear code.
std::optional<LzwDecoded> lzw_decode(const std::string& data);

// Decodes every compressed section of a PostScript text (the filter line,
// the ASCII85 text, "~>") and returns the text with each section replaced by
// its decoded bytes. Nothing when a section does not decode.
std::optional<std::string> expand_compressed_sections(const std::string& text);

}  // namespace postscript_decoders
