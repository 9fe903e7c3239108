/*
 * Tests the PostScript output channel: an LZW encoder, an ASCII85 encoder, and filtered_write,
 * which sends filter 1 text through both and filter 0 text unchanged. filtered_write keeps state
 * between calls: the first filtered write opens a section with kFilterLine, and the next
 * clear-text write closes it with the ASCII85 end marker, so sections span many calls. Every
 * encoded result is decoded again with postscript_decoders and compared with its input.
 * plain_write is checked to pass bytes through whatever filter it is given.
 */
#include "writers/output_channel.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "writers/ascii85_encoder.h"
#include "writers/lzw_encoder.h"
#include "writers/hand_built_paths.h"
#include "writers/postscript_decoders.h"

namespace {

using hand_built::MemoryStream;
using postscript_decoders::ascii85_decode;
using postscript_decoders::lzw_decode;

// Opens each compressed section; the body after it is ASCII85 text of LZW data.
const std::string kFilterLine = "currentfile /ASCII85Decode filter /LZWDecode filter cvx exec\n";

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Compresses `input`, handing the encoder input pieces of `input_piece`
// bytes and output blocks of `block` bytes.
std::string lzw_encode(const std::string& input, size_t input_piece, size_t block) {
  // Calls compress again while it fills the whole output block, since a full block may leave more
  // output pending. compress must take all of each piece (remaining ends at 0), and finish drains
  // the final codes in the same way.
  LzwEncoder encoder;
  std::vector<unsigned char> buffer(block);
  std::string out;
  for (size_t at = 0; at < input.size(); at += input_piece) {
    const unsigned char* next = reinterpret_cast<const unsigned char*>(input.data()) + at;
    size_t remaining = std::min(input_piece, input.size() - at);
    size_t produced;
    do {
      produced = encoder.compress(next, remaining, buffer.data(), block);
      out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    } while (produced == block);
    EXPECT_EQ(remaining, 0u);
  }
  size_t produced;
  do {
    produced = encoder.finish(buffer.data(), block);
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
  } while (produced == block);
  return out;
}

// Deterministic bodies of different character: pseudo-random bytes defeat
// the dictionary and force it to start over many times.
std::string random_bytes(size_t n, uint32_t seed) {
  // A fixed linear congruential sequence, so the same seed always gives the same bytes.
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// Lines of two numbers and an operator, e.g. i = 1 gives "37 -53 c\n". It stops after the line
// that reaches n, so it may run past n.
std::string drawing_like_text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) {
    s += std::to_string(i * 37 % 1000) + " " + std::to_string(-(i * 53 % 700)) + (i % 3 ? " c\n" : " v\n");
  }
  return s;
}

TEST(LzwEncoder, SmallInputsGiveTheExpectedCodes) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      // 256, 65, 257 in 9 bits each, then five zero bits.
      {"A", bytes({0x80, 0x10, 0x60, 0x20})},
      // Nothing given: 256 and 257.
      {"", bytes({0x80, 0x40, 0x40})},
      // 256, 65 (adding "AA" as 258), 258 (adding "AAA"), 65, 257.
      {"AAAA", bytes({0x80, 0x10, 0x60, 0x44, 0x18, 0x08})},
  };
  for (const Case& c : cases) EXPECT_EQ(lzw_encode(c.input, 1000, 1000), c.output) << c.input;
}

TEST(LzwEncoder, OutputDoesNotDependOnBlockOrPieceSizes) {
  const std::string input = random_bytes(20000, 7) + drawing_like_text(20000) + std::string(9000, '\0');
  // The reference is encoded in one piece; every split of the input or the output must give the
  // same bytes.
  const std::string reference = lzw_encode(input, input.size(), 1000);
  for (size_t piece : {1, 13, 4096}) {
    for (size_t block : {1, 3, 1000}) {
      EXPECT_EQ(lzw_encode(input, piece, block), reference) << "piece " << piece << ", block " << block;
    }
  }
  const std::optional<postscript_decoders::LzwDecoded> decoded = lzw_decode(reference);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bytes, input);
}

TEST(Ascii85Encoder, EncodesGroupsZerosAndTheFinalGroup) {
  struct Case {
    std::string input;
    std::string text;
  };
  const Case cases[] = {
      {"", "~>\n"},
      {bytes({0x80, 0x10, 0x60, 0x20}), "J.Q*2~>\n"},
      {bytes({0xff, 0xff, 0xff, 0xff}), "s8W-!~>\n"},
      {"A", "5l~>\n"},
      {"Linovra", "9PJB_G&h!~>\n"},
      {std::string(4, '\0'), "z~>\n"},
      // A partial group of zeros keeps its digits.
      {std::string(3, '\0'), "!!!!~>\n"},
      {std::string(1, '\0'), "!!~>\n"},
      {std::string(8, '\0') + "A", "zz5l~>\n"},
      // A full line is 71 characters; the end marker may start the next line.
      {std::string(4 * 71, '\0'), std::string(71, 'z') + "\n~>\n"},
      {std::string(4 * 72, '\0'), std::string(71, 'z') + "\nz~>\n"},
      {std::string(4 * 14, '\xff') + "A", "s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!s8W-!5\nl~>\n"},
  };
  // A fresh encoder per case. The count that put and finish return must match the bytes added to
  // the stream.
  for (const Case& c : cases) {
    MemoryStream out;
    Ascii85Encoder encoder;
    encoder.start();
    int written = encoder.put(out.get(), reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size());
    written += encoder.finish(out.get());
    const std::string text = out.text();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(written, static_cast<int>(text.size()));
    EXPECT_EQ(ascii85_decode(text), c.input);
  }
}

class FilteredWrite : public testing::Test {
 protected:
  // Discards any section left open, so a test that stops early does not leak state into the next
  // one.
  void SetUp() override { discard_filtered_section(); }
  void TearDown() override { discard_filtered_section(); }

  // Writes through filtered_write and checks that each call reports the
  // characters it added to the stream.
  void write(int filter, const std::string& text) {
    // Measures the stream before and after the call, so the return value is checked against what
    // this call alone added.
    const size_t before = out.text().size();
    const int written = filtered_write(out.get(), filter, text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(written, static_cast<int>(out.text().size() - before));
  }

  MemoryStream out;
};

TEST_F(FilteredWrite, SingleByteBodyMatchesTheKnownEncoding) {
  write(1, "A");
  write(0, "");
  // The encoded body matches the ASCII85 case for the LZW output of "A" above.
  EXPECT_EQ(out.text(), kFilterLine + "J.Q*2~>\n");
}

TEST_F(FilteredWrite, ClearTextClosesTheSectionAndOnlyBodiesAreCompressed) {
  write(0, "%!PS\n");
  write(1, "save\n");
  write(1, "1 2 moveto\n");
  write(0, "%%Page: 1 1\n");
  write(0, "%%Comment\n");
  write(1, "restore\n");
  write(0, "");
  const std::string text = out.text();
  EXPECT_EQ(text.rfind("%!PS\n" + kFilterLine, 0), 0u);
  size_t lines = 0;
  for (size_t at = text.find(kFilterLine); at != std::string::npos; at = text.find(kFilterLine, at + 1)) ++lines;
  // Consecutive writes with the same filter extend one section instead of opening a new one.
  EXPECT_EQ(lines, 2u) << "one filter line per section, not per write";
  EXPECT_EQ(postscript_decoders::expand_compressed_sections(text),
            "%!PS\nsave\n1 2 moveto\n%%Page: 1 1\n%%Comment\nrestore\n");
  // The final empty clear-text write is what closes the last section.
  EXPECT_EQ(text.substr(text.size() - 3), "~>\n");
}

TEST_F(FilteredWrite, LongBodiesRoundTripThroughStandardDecoders) {
  struct Case {
    const char* name;
    std::string body;
    int least_clear_codes;
  };
  const Case cases[] = {
      {"random", random_bytes(60000, 1), 4},
      {"drawing text", drawing_like_text(200000), 2},
      {"zeros", std::string(50000, '\0'), 1},
      {"mixed", drawing_like_text(30000) + random_bytes(30000, 9) + std::string(3000, '\0') + "z\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream stream;
    // Pieces of changing size, as a writer's lines come.
    for (size_t at = 0, piece = 1; at < c.body.size(); at += piece, piece = piece % 4093 + 7) {
      const std::string part = c.body.substr(at, piece);
      filtered_write(stream.get(), 1, part.data(), static_cast<int>(part.size()));
    }
    filtered_write(stream.get(), 0, "%%EOF\n", 6);
    const std::string text = stream.text();

    ASSERT_EQ(text.rfind(kFilterLine, 0), 0u);
    const size_t end = text.find("~>\n%%EOF\n");
    // The nine characters "~>\n%%EOF\n" must end the text, so the EOF line directly follows the
    // section it closed.
    ASSERT_EQ(end, text.size() - 9);
    const std::string encoded = text.substr(kFilterLine.size(), end - kFilterLine.size());
    size_t line_start = 0;
    // Every full line holds exactly 71 characters; only the last may be shorter.
    for (size_t nl = encoded.find('\n'); nl != std::string::npos; nl = encoded.find('\n', line_start)) {
      EXPECT_EQ(nl - line_start, 71u);
      line_start = nl + 1;
    }
    EXPECT_LE(encoded.size() - line_start, 71u);

    // The end marker is added back because it was cut off with the EOF line.
    const std::optional<std::string> lzw = ascii85_decode(encoded + "~>");
    ASSERT_TRUE(lzw);
    EXPECT_NE(lzw->back(), '\0') << "the end-of-data code ends with a 1 bit";
    const std::optional<postscript_decoders::LzwDecoded> decoded = lzw_decode(*lzw);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, c.body);
    // Long bodies must make the encoder reset its dictionary at least this often, and no code may
    // exceed the dictionary limit.
    EXPECT_GE(decoded->clear_codes, c.least_clear_codes);
    EXPECT_LE(decoded->largest_code, LzwEncoder::kDictionaryLimit - 1);
  }
}

TEST_F(FilteredWrite, DiscardedSectionLeavesNoTraceInTheNextDocument) {
  write(1, "save\n");
  // Dropping the open section must leave the state as if nothing had been written, so the next
  // stream gets the same bytes as a fresh start.
  discard_filtered_section();
  MemoryStream next;
  filtered_write(next.get(), 0, "%!PS\n", 5);
  filtered_write(next.get(), 1, "A", 1);
  filtered_write(next.get(), 0, "", 0);
  EXPECT_EQ(next.text(), "%!PS\n" + kFilterLine + "J.Q*2~>\n");
}

TEST(PlainWrite, WritesEveryByteUnchangedAndReturnsTheLength) {
  const std::string text = std::string("a\0b\n", 4) + random_bytes(5000, 3);
  MemoryStream out;
  // The filter argument is ignored: all three calls, embedded NUL included, append the text as it
  // is.
  for (int filter : {0, 1, 2}) {
    EXPECT_EQ(plain_write(out.get(), filter, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  }
  EXPECT_EQ(out.text(), text + text + text);
}

}  // namespace
