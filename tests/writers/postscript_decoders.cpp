/*
 * Turns the text that the PostScript writers emit back into plain bytes, so their encoders are
 * checked by a separate reader. For each filter line, expand_compressed_sections takes the text up
 * to its "~>" and passes it to ascii85_decode. The resulting bytes go to lzw_decode, and the
 * decoded bytes replace the whole section. Every stage returns nothing on malformed input, and any
 * failure makes the whole expansion return nothing.
 */
#include "writers/postscript_decoders.h"

#include <cstdint>
#include <vector>

namespace postscript_decoders {

std::optional<std::string> ascii85_decode(const std::string& text) {
  std::string out;
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '~') {
      // A single leftover character cannot encode a byte, so a final group of one is rejected; a
      // "~" not followed by ">" also fails.
      if (i + 1 >= text.size() || text[i + 1] != '>' || count == 1) return std::nullopt;
      if (count > 0) {
        // A partial group of n characters is padded to five with 'u' (value 84) and yields n - 1
        // bytes. For example, three characters give two bytes, the top 16 bits of the padded
        // group.
        for (int k = count; k < 5; ++k) group = group * 85 + 84;
        for (int k = 0; k < count - 1; ++k) out += static_cast<char>(group >> (24 - 8 * k));
      }
      return out;
    }
    if (c == 'z') {
      // 'z' stands for four zero bytes and is accepted only between groups.
      if (count != 0) return std::nullopt;
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') return std::nullopt;
    group = group * 85 + static_cast<uint32_t>(c - '!');
    if (++count < 5) continue;
    // Five characters form a base-85 number of up to 32 bits, which is emitted most significant
    // byte first.
    for (int k = 0; k < 4; ++k) out += static_cast<char>(group >> (24 - 8 * k));
    group = 0;
    count = 0;
  }
  // Text that runs out before "~>" is malformed.
  return std::nullopt;
}

std::optional<LzwDecoded> lzw_decode(const std::string& data) {
  size_t bit = 0;
  auto read_code = [&](int width) -> int {
    // Bits are read most significant first and may cross byte boundaries; -1 means too few bits
    // remain, which fails the decode.
    if (bit + width > data.size() * 8) return -1;
    int code = 0;
    for (int k = 0; k < width; ++k, ++bit) {
      code = code << 1 | ((static_cast<unsigned char>(data[bit / 8]) >> (7 - bit % 8)) & 1);
    }
    return code;
  };

  LzwDecoded result;
  std::vector<std::string> table;
  std::optional<std::string> previous;
  int width = 9;
  for (bool started = false;;) {
    const int code = read_code(width);
    if (code < 0) return std::nullopt;
    if (!started && code != 256) return std::nullopt;
    started = true;
    if (code == 256) {
      table.clear();
      // Codes 0 to 255 are single bytes, and 256 and 257 hold empty placeholders, so the first
      // learnt entry gets code 258.
      for (int b = 0; b < 256; ++b) table.emplace_back(1, static_cast<char>(b));
      table.resize(258);
      previous.reset();
      width = 9;
      ++result.clear_codes;
      continue;
    }
    if (code == 257) return result;
    result.largest_code = std::max(result.largest_code, code);
    std::string entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[code];
    } else if (code == static_cast<int>(table.size()) && previous) {
      entry = *previous + (*previous)[0];
    } else {
      return std::nullopt;
    }
    result.bytes += entry;
    // The first code after a clear adds no entry, because there is no previous string to extend.
    if (previous) table.push_back(*previous + entry[0]);
    previous = entry;
    // Early change: the width grows when the next entry's code plus one
    // no longer fits.
    const size_t next = table.size() + 1;
    // For example, 511 entries make next 512, so the following code is read with 10 bits.
    width = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
  }
}

std::optional<std::string> expand_compressed_sections(const std::string& text) {
  static const std::string kFilterLine = "currentfile /ASCII85Decode filter /LZWDecode filter cvx exec\n";
  std::string out;
  size_t position = 0;
  for (;;) {
    const size_t start = text.find(kFilterLine, position);
    if (start == std::string::npos) break;
    out += text.substr(position, start - position);
    const size_t data = start + kFilterLine.size();
    const size_t end = text.find("~>", data);
    if (end == std::string::npos) return std::nullopt;
    // The "~>" is kept in the slice because ascii85_decode fails without it.
    const std::optional<std::string> lzw = ascii85_decode(text.substr(data, end + 2 - data));
    if (!lzw) return std::nullopt;
    const std::optional<LzwDecoded> body = lzw_decode(*lzw);
    if (!body) return std::nullopt;
    out += body->bytes;
    position = end + 2;
    // A single newline after "~>" belongs to the section and is dropped with it.
    if (position < text.size() && text[position] == '\n') ++position;
  }
  return out + text.substr(position);
}

}  // namespace postscript_decoders
