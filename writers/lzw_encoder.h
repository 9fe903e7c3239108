// Streaming LZW compressor whose output a PostScript LZWDecode filter with
// its default parameters reads back: codes of 9 to 12 bits, most significant
// bit first, clear code 256, end-of-data code 257.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class LzwEncoder {
 public:
  static constexpr int kClearCode = 256;
  static constexpr int kEndOfDataCode = 257;
  static constexpr int kFirstFreeCode = 258;
  // The dictionary starts over before a code would need 13 bits on the
  // reader's side, which widens its codes one entry early.
  static constexpr int kDictionaryLimit = 4094;

  LzwEncoder();

  // Consumes bytes from `input` (advancing it and shrinking `input_length`)
  // and writes compressed bytes to `output`, stopping when the input is used
  // up or the output is full. Returns the number of bytes written. Throws
  // std::bad_alloc when the dictionary cannot grow.
  size_t compress(const unsigned char*& input, size_t& input_length, unsigned char* output, size_t output_capacity);

  // Ends the input: adds the final codes (once) and writes what is left,
  // the last byte padded with zero bits. Call again with a fresh block as
  // long as it fills the whole block.
  size_t finish(unsigned char* output, size_t output_capacity);

 private:
  struct Entry {
    int code;
  };
  // A string of the dictionary one byte longer than its parent's, found
  // by its parent entry and that byte. Slots of earlier dictionaries (an
  // older generation) count as empty, so a new dictionary starts without
  // clearing the table.
  struct ChildSlot {
    uint64_t key = 0;  // generation << 32 | parent << 8 | byte
    int child = -1;    // index into entries_
  };
  // Twice the most entries a dictionary holds, a power of two.
  static constexpr size_t kChildSlots = 8192;

  uint64_t child_key(int parent, unsigned char byte) const {
    return uint64_t{generation_} << 32 | static_cast<uint64_t>(parent) << 8 | byte;
  }
  int child_of(int parent, unsigned char byte) const;
  void add_child(int parent, unsigned char byte, int child);
  int add_entry(int code);
  int root_for(unsigned char byte);
  void put_code(int code);
  void reset_dictionary();
  size_t drain_whole_bytes(unsigned char* output, size_t output_capacity, size_t produced);

  std::vector<Entry> entries_;
  std::vector<ChildSlot> children_;
  uint32_t generation_ = 1;
  std::array<int, 256> roots_;  // entry index of each single byte, or -1
  int next_code_ = kFirstFreeCode;
  int current_match_ = -1;      // entry index, or -1 before the first byte
  uint32_t bit_buffer_ = 0;     // the low `bit_count_` bits are pending
  int bit_count_ = 0;
  bool finished_ = false;
};
